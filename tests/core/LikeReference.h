/*
 * Decides whether the whole text matches the pattern by trying pairs of pattern and text
 * positions, starting at both starts. Matches enters at (0, 0), match looks each pair up in memo_
 * and calls step only on its first visit, and step consumes one pattern element and goes on
 * through match. Both views are kept rather than copied, so the strings they point at must outlive
 * the object.
 */
#pragma once
// A second, plain reading of the mail-rule pattern language (see core/util/Wildcard.h):
// a memoised recursive matcher straight on the pattern text, polynomial in its
// input. Tests and the fuzz target compare wildcard::LikePattern against it.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class LikeReference {
public:
    LikeReference(std::string_view text, std::string_view pattern)
        : text_(text), pattern_(pattern), memo_((text.size() + 1) * (pattern.size() + 1), kUnknown) {}

    bool Matches() { return match(0, 0); }

private:
    // A memo cell holds 1 or 0 once its pair is known; this third value marks a pair not yet
    // tried.
    static constexpr char kUnknown = 2;

    bool match(std::size_t p, std::size_t t) {
        // Each pattern position owns a row of text size + 1 cells, so t may stand at the end of
        // the text.
        char& known = memo_[p * (text_.size() + 1) + t];
        if (known == kUnknown) known = step(p, t) ? 1 : 0;
        return known == 1;
    }

    bool step(std::size_t p, std::size_t t) {
        if (p == pattern_.size()) return t == text_.size();
        const char c = pattern_[p];
        // A star either ends here or swallows one more text character and stays on the star.
        if (c == '*') return match(p + 1, t) || (t < text_.size() && match(p, t + 1));
        // A '[' with no later ']' is no list and falls through to the literal compare below.
        const std::size_t close = c == '[' ? pattern_.find(']', p + 1) : std::string_view::npos;
        if (close != std::string_view::npos) {
            const std::string_view list = pattern_.substr(p + 1, close - p - 1);
            // An empty list consumes no text.
            if (list.empty()) return match(close + 1, t);
            return t < text_.size() && inList(list, text_[t]) && match(close + 1, t + 1);
        }
        if (t == text_.size()) return false;
        const char x = text_[t];
        const bool one = c == '?' || (c == '#' ? (x >= '0' && x <= '9') : c == x);
        return one && match(p + 1, t + 1);
    }

    static bool inList(std::string_view list, char x) {
        bool negate = false;
        if (list[0] == '!') {
            negate = true;
            list.remove_prefix(1);
        }
        bool found = false;
        for (std::size_t k = 0; k < list.size() && !found; ++k) {
            const unsigned char lo = static_cast<unsigned char>(list[k]);
            // A '-' makes a range only with a character on each side, so a trailing '-' is
            // literal; [!a-c] against 'd' finds nothing, and the negation turns that into a match.
            if (k + 2 < list.size() && list[k + 1] == '-') {
                const unsigned char hi = static_cast<unsigned char>(list[k + 2]);
                found = lo <= static_cast<unsigned char>(x) && static_cast<unsigned char>(x) <= hi;
                k += 2;
            } else {
                found = lo == static_cast<unsigned char>(x);
            }
        }
        return found != negate;
    }

    std::string_view text_, pattern_;
    std::vector<char> memo_;
};

}  // namespace testing_support

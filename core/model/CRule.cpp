/*
 * Decides whether a message fits a rule: each header is lower-cased once into Texts, then matched
 * against the From, To and Subject patterns, and all three must match.
 */
#include "core/model/CRule.h"

#include "core/formats/CIniFile.h"
#include "core/model/CMessage.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"

void CRule::Pattern::Set(std::string_view pattern) {
    text = std::string(pattern);
    blank = MiscFuncs::IsBlank(pattern);
    const std::string lowered = text::LowerCase(pattern);
    whole = wildcard::LikePattern(lowered);
    anywhere = wildcard::LikePattern("*" + lowered + "*");
}

// The lowered argument must already be lower-cased, as Texts does. A blank pattern matches without
// consulting either compiled form.
bool CRule::Pattern::Matches(std::string_view lowered, bool autoWildcards) const {
    return blank || (autoWildcards ? anywhere : whole).Matches(lowered);
}

CRule::Texts::Texts(const CMessage& message)
    : from(text::LowerCase(message.From)),
      to(text::LowerCase(message.MessageTo)),
      subject(text::LowerCase(message.Subject)) {}

bool CRule::Conforms(const Texts& texts, bool autoWildcards) const {
    return from_.Matches(texts.from, autoWildcards) && to_.Matches(texts.to, autoWildcards) &&
           subject_.Matches(texts.subject, autoWildcards);
}

bool CRule::MessageConforms(const CMessage& message, bool autoWildcards) const {
    return Conforms(Texts(message), autoWildcards);
}

// Opens the settings file on every call; a rule set should build Texts once and call Conforms.
bool CRule::MessageConforms(const CMessage& message) const {
    const CIniFile options(ProgramFiles::OptionsIniPath().string());
    return MessageConforms(message, AutoWildcardsIn(options));
}

// Only exactly "1" turns the stars off; blank or any other value keeps them.
bool CRule::AutoWildcardsIn(const CIniFile& options) {
    return options.Value("options", "NoAutoWildCardsInRules") != "1";
}

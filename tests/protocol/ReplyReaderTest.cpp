// Server replies (SMTP multi-line replies, POP3 status lines and data) assembled from
// bytes however they are split, and the caps on what a server may send.
#include "protocol/ReplyReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using protocol::ReplyReader;
using protocol::ServerReply;

namespace {

// Feeds the pieces and returns every reply, as "code|text" (POP3: 1 or -1 for the code).
std::vector<std::string> Read(protocol::ReplyReader::Mode mode, const std::vector<std::string>& pieces) {
    // Each call uses a fresh reader reset with no caps argument, so the defaults apply. After
    // every piece it drains next() until it comes back empty, so replies that end in the middle of
    // a piece come out in wire order.
    protocol::ReplyReader reader;
    reader.reset(mode);
    std::vector<std::string> out;
    for (const std::string& piece : pieces) {
        reader.feed(piece);
        while (std::optional<protocol::ServerReply> r = reader.next()) {
            // POP3 replies are compared here as 1 (positive) or -1 (negative), so both modes fit
            // the one "code|text" format.
            const int code = mode == protocol::ReplyReader::Mode::Smtp ? r->code : (r->positive ? 1 : -1);
            // A "!" after the code marks a reply the reader gave up on. For example, an abandoned
            // line with no reply code reads "0!|", which no well-formed reply can produce.
            out.push_back(std::to_string(code) + (r->tooLong ? "!" : "") + "|" + r->text());
        }
    }
    return out;
}

// One-character pieces are the harshest split: every CR LF and every reply code arrives across
// separate feeds.
std::vector<std::string> Bytes(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) out.emplace_back(1, c);
    return out;
}

// This is 1 GiB (1073741824 bytes), far above any data these tests send, so the data cap never
// decides an outcome.
constexpr std::size_t kNoCap = 1u << 30;
// The flood test passes reset the same three fields, and there a zero third field lifts the queue
// cap. Here the first field is 65536, and a 65536-byte status line with no line end gives tooLong.
constexpr protocol::ReplyReader::Caps kPop3Caps{64 * 1024, 0, 0};

// Feeds a POP3 reply that carries data in pieces of `piece` (0: whole) and returns it.
std::optional<protocol::ServerReply> ReadData(const std::string& bytes, std::size_t piece, std::size_t maxData,
                                    std::size_t maxLine = 0, protocol::ReplyReader* reader = nullptr) {
    // The reader is only used when the caller passes none. A caller's reader keeps its own mode
    // and caps, and expectData below still applies to it.
    protocol::ReplyReader own;
    if (reader == nullptr) {
        reader = &own;
        reader->reset(protocol::ReplyReader::Mode::Pop3, kPop3Caps);
    }
    // This must come before the first feed, so that the status line is read as the start of a data
    // reply.
    reader->expectData(maxData, maxLine);
    // A piece of 0 means the whole input in one feed. An empty input gets a step of 1 instead of
    // 0, and the loop does not run anyway.
    if (piece == 0) piece = bytes.empty() ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // substr clamps the last piece to whatever bytes are left, so the input length need not be
        // a multiple of the piece size.
        reader->feed(std::string_view(bytes).substr(at, piece));
        // Only the first finished reply is returned. Any later bytes stay in the reader, which
        // callers check through buffered().
        if (std::optional<protocol::ServerReply> r = reader->next()) return r;
    }
    return std::nullopt;
}

}  // namespace

// An EHLO reply comes out as a single reply: one code, with its lines joined by CR LF and the
// final line end dropped.
TEST(ReplyReader, AssemblesWholeSmtpRepliesFromAnyPieces) {
    using V = std::vector<std::string>;
    const auto smtp = protocol::ReplyReader::Mode::Smtp;
    const V ehloRaw{"250-a.test\r\n250-AUTH PLAIN\r\n250 HELP\r\n"};
    EXPECT_EQ(Read(smtp, ehloRaw), V{"250|250-a.test\r\n250-AUTH PLAIN\r\n250 HELP"});
    // Feeding one byte at a time must give the same list as feeding the whole reply at once.
    EXPECT_EQ(Read(smtp, Bytes(ehloRaw[0])), Read(smtp, ehloRaw)) << "byte by byte";
    // These splits fall inside a line, between a CR and its LF, and inside a reply code.
    EXPECT_EQ(Read(smtp, {"250-a.te", "st\r", "\n250 HE", "LP\r\n"}), (V{"250|250-a.test\r\n250 HELP"}));
    // "354 go" has no line end yet, so it stays pending and only two replies come out.
    EXPECT_EQ(Read(smtp, {"220 hi\r\n250 ok\r\n354 go"}), (V{"220|220 hi", "250|250 ok"}))
        << "several replies in one piece; a line waits for its end";
    // A bare LF also ends a line, and a bare "334" with no text is still a full reply line.
    EXPECT_EQ(Read(smtp, {"250 bare LF\n334\n"}), (V{"250|250 bare LF", "334|334"}));

    protocol::ReplyReader reader;
    reader.reset(smtp);
    reader.feed("250-one\n250 two\r\n");
    const std::optional<protocol::ServerReply> r = reader.next();
    ASSERT_TRUE(r.has_value());
    // raw keeps the mixed line ends exactly as received, whereas text() normalises the join to CR
    // LF.
    EXPECT_EQ(r->raw, "250-one\n250 two\r\n") << "the bytes as received, for a proxy to pass on";
    // lastLineText() drops the code and its separator from the final line: "250 two" gives "two".
    EXPECT_EQ(r->lastLineText(), "two");
}

TEST(ReplyReader, LinesThatAreNoReplyLinesGiveCodeZero) {
    using V = std::vector<std::string>;
    const auto smtp = protocol::ReplyReader::Mode::Smtp;
    // With no three-digit code at the start, the line gives code 0 but is still returned as a
    // reply.
    EXPECT_EQ(Read(smtp, {"hello\r\n"}), V{"0|hello"});
    // Two digits do not count as a code.
    EXPECT_EQ(Read(smtp, {"25 short\r\n"}), V{"0|25 short"});
    // Four digits do not count either: the code must be followed by a space or a hyphen.
    EXPECT_EQ(Read(smtp, {"2500 glued\r\n"}), V{"0|2500 glued"});
    // The lines disagree on their code, so the whole reply gets code 0, but the space line still
    // ends it.
    EXPECT_EQ(Read(smtp, {"250-one\r\n550 other code\r\n"}), V{"0|250-one\r\n550 other code"});
    // A line without a code ends the open reply. The "250 ok" after it then becomes a separate,
    // valid reply.
    EXPECT_EQ(Read(smtp, {"250-one\r\nnot a line\r\n250 ok\r\n"}), (V{"0|250-one\r\nnot a line", "250|250 ok"}));
    // A continuation line keeps the reply open whatever its code, so the reply after
    // it still pairs with the next command.
    EXPECT_EQ(Read(smtp, {"250-one\r\n550-two\r\n550 three\r\n221 bye\r\n"}),
              (V{"0|250-one\r\n550-two\r\n550 three", "221|221 bye"}));
}

TEST(ReplyReader, Pop3StatusLines) {
    using V = std::vector<std::string>;
    // Only "+OK" followed by a line end or a space counts as positive. "+OKAY", a lone "+", an
    // SMTP-style line and an empty line all come out negative.
    EXPECT_EQ(Read(protocol::ReplyReader::Mode::Pop3, {"+OK\r\n+OK ready\r\n-ERR no\r\n+OKAY\r\n+\r\n535 x\r\n\r\n"}),
              (V{"1|+OK", "1|+OK ready", "-1|-ERR no", "-1|+OKAY", "-1|+", "-1|535 x", "-1|"}));
}

TEST(ReplyReader, GivesUpOnOverLongLinesRepliesAndFloods) {
    const auto smtp = protocol::ReplyReader::Mode::Smtp;
    // kMaxLineOctets counts the line end as part of the line.
    const std::size_t cap = protocol::ReplyReader::kMaxLineOctets;
    // A line at the cap (line end included) passes; one over it fails even before its
    // end arrives.
    const std::string atCap = "250 " + std::string(cap - 6, 'x') + "\r\n";
    EXPECT_EQ(Read(smtp, {atCap}).at(0).substr(0, 4), "250|");
    // These are cap bytes with no line end, so the end would push the line past the cap. The
    // reader gives up at once, with code 0, tooLong set and an empty text.
    EXPECT_EQ(Read(smtp, {atCap.substr(0, cap - 2) + "yy"}), std::vector<std::string>{"0!|"});

    std::string many;
    while (many.size() <= protocol::ReplyReader::kMaxReplyOctets) many += "250-" + std::string(500, 'z') + "\r\n";
    const std::vector<std::string> tooMany = Read(smtp, {many + "250 end\r\n"});
    ASSERT_EQ(tooMany.size(), 1u);
    // The reply is abandoned as tooLong with code 0, and its text keeps the start of what was read
    // ("25...").
    EXPECT_EQ(tooMany[0].substr(0, 5), "0!|25");

    std::string flood;
    // This builds 100 complete one-line replies, 800 bytes in all, fed at once so that they
    // outnumber the default queue cap.
    for (std::size_t i = 0; i < 100; ++i) flood += "250 ok\r\n";
    protocol::ReplyReader reader;
    reader.reset(smtp);
    reader.feed(flood);
    std::size_t count = 0;
    bool gaveUp = false;
    while (std::optional<protocol::ServerReply> r = reader.next()) {
        ++count;
        gaveUp = gaveUp || r->tooLong;
    }
    EXPECT_TRUE(gaveUp);
    // At most the queue cap's worth of normal replies come out, plus one tooLong marker.
    EXPECT_LE(count, protocol::ReplyReader::kMaxQueuedReplies + 1);
    EXPECT_TRUE(reader.failed());
    // Once failed, the reader ignores later input.
    reader.feed("250 more\r\n");
    EXPECT_FALSE(reader.next().has_value()) << "nothing after giving up";
    // Only reset() clears the failure. Afterwards a new greeting is read normally.
    reader.reset(smtp);
    reader.feed("220 new connection\r\n");
    EXPECT_EQ(reader.next()->code, 220);

    // Line and reply caps stay at their defaults, and the third field of 0 removes the queue
    // limit.
    reader.reset(smtp, {cap, protocol::ReplyReader::kMaxReplyOctets, 0});
    reader.feed(flood);
    // Every one of the 100 replies must come through without tooLong, so the count checked next is
    // exactly 100.
    for (count = 0; std::optional<protocol::ServerReply> r = reader.next(); ++count) ASSERT_FALSE(r->tooLong);
    EXPECT_EQ(count, 100u) << "no queue cap: each reply in turn";
}

TEST(ReplyReader, Pop3DataEndsAtTheDotLineHoweverSplit) {
    const struct {
        const char* name;
        std::string wire;
        std::string data;
    } cases[] = {
        {"empty", "+OK\r\n.\r\n", ""},
        {"plain", "+OK 2 octets\r\nA: b\r\n\r\n.\r\n", "A: b\r\n\r\n"},
        {"stuffed lines stay stuffed", "+OK\r\nA: b\r\n\r\n..\r\n..x\r\n.\r\n", "A: b\r\n\r\n..\r\n..x\r\n"},
        {"a line starting with a dot is no end", "+OK\r\nx\r\n.x\r\n. \r\n.\r\n", "x\r\n.x\r\n. \r\n"},
        {"bare line feeds", "+OK\nA: b\n\n.\n", "A: b\n\n"},
        {"dot CR without LF is no end", "+OK\r\nx\r\n.\ry\r\n.\r\n", "x\r\n.\ry\r\n"},
        // A message the server did not dot-stuff: its bare-LF "." line is data.
        {"bare-LF dot from a CR LF server is data", "+OK\r\nbody\n.\nend\r\n.\r\n", "body\n.\nend\r\n"},
        {"a bare-LF last line before the end", "+OK\r\nbody\n.\nend\n.\r\n", "body\n.\nend\n"},
    };
    for (const auto& c : cases) {
        // A piece size of 0 means whole; the other sizes move the split points across every line
        // end and dot in these short wires.
        for (std::size_t piece : {0u, 1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            protocol::ReplyReader reader;
            reader.reset(protocol::ReplyReader::Mode::Pop3, kPop3Caps);
            // A line cap of 100 is above every line here, so no case is cut off.
            const std::optional<protocol::ServerReply> reply = ReadData(c.wire, piece, kNoCap, 100, &reader);
            ASSERT_TRUE(reply.has_value());
            EXPECT_FALSE(reply->tooLong);
            EXPECT_TRUE(reply->positive);
            EXPECT_EQ(reply->data, c.data);
            // The final "." line is used up whole; nothing of it stays buffered.
            EXPECT_EQ(reader.buffered(), 0u);
        }
    }
}

TEST(ReplyReader, Pop3NegativeStatusEndsADataReplyAndLaterBytesWait) {
    // A negative status answers a data request by itself, with no data and no "." line.
    const std::optional<protocol::ServerReply> refused = ReadData("-ERR no such message\r\n", 1, kNoCap);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->positive);
    EXPECT_EQ(refused->status(), "-ERR no such message");
    EXPECT_EQ(refused->data, "");

    protocol::ReplyReader reader;
    reader.reset(protocol::ReplyReader::Mode::Pop3, kPop3Caps);
    // expectData covers only the next reply. The "+OK 1 2" that follows is read as a plain status
    // line.
    reader.expectData(kNoCap);
    reader.feed("+OK\r\nA: b\r\n\r\n.\r\n+OK 1 2\r\n-ERR");
    EXPECT_EQ(reader.next()->data, "A: b\r\n\r\n");
    const std::optional<protocol::ServerReply> status = reader.next();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->status(), "+OK 1 2");
    EXPECT_EQ(status->data, "") << "data only for the reply it was announced for";
    // "-ERR" has no line end yet, so nothing comes out until the CR LF is fed.
    EXPECT_FALSE(reader.next().has_value());
    reader.feed("\r\n");
    EXPECT_FALSE(reader.next()->positive);
}

TEST(ReplyReader, Pop3CapsEndTheReply) {
    enum Outcome { Fits, TooLong, OverCap };
    const struct {
        const char* name;
        std::string wire;
        std::size_t piece, maxData, maxLine;
        Outcome outcome;
    } cases[] = {
        {"a status line without an end", std::string(64 * 1024, 'x'), 4096, kNoCap, 0, TooLong},
        {"a data line over the line cap", "+OK\r\nA: b\r\n" + std::string(65, 'x') + "\r\n.\r\n", 1, kNoCap, 64,
         OverCap},
        {"a long line that arrives whole with the end", "+OK\r\n" + std::string(65, 'x') + "\r\n.\r\n", 0, kNoCap,
         64, OverCap},
        {"a line at the line cap, its CR counted", "+OK\r\n" + std::string(63, 'x') + "\r\n.\r\n", 0, kNoCap, 64,
         Fits},
        {"long lines pass without a line cap", "+OK\r\n" + std::string(150, 'x') + "\r\n.\r\n", 10, 200, 0, Fits},
        {"data over the data cap", "+OK\r\n" + std::string(250, 'x') + "\r\n.\r\n", 10, 200, 0, OverCap},
        {"data at the data cap", "+OK\r\n" + std::string(198, 'x') + "\r\n.\r\n", 10, 200, 0, Fits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<protocol::ServerReply> reply = ReadData(c.wire, c.piece, c.maxData, c.maxLine);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->tooLong, c.outcome == TooLong);
        EXPECT_EQ(reply->overCap, c.outcome == OverCap);
    }
}

// A message over the caps is read to its "." line without being kept, counted, and
// the next reply is read as if nothing had happened; however the bytes are split.
TEST(ReplyReader, Pop3DataOverItsCapsIsDroppedUpToItsEnd) {
    // Each such line is 102 bytes; three of them push a message past a 200-byte cap.
    const std::string longLine = std::string(100, 'x') + "\r\n";
    const struct {
        const char* name;
        std::string status, data;
        std::size_t maxData, maxLine;
        bool crlf;
        std::string end = "";  // the "." line, when not "." and the line end
    } cases[] = {
        {"a header line over its cap", "+OK", "A: b\r\nSubject: " + std::string(5000, 'y') + "\r\n\r\n", kNoCap, 64, true},
        {"a message over its cap", "+OK", "A: b\r\n\r\n" + longLine + longLine + longLine, 200, 0, true},
        {"dot-stuffed lines and a lone dot in the dropped part", "+OK",
         "A: b\r\n\r\n" + longLine + "..\r\n.x\r\n...\r\n" + longLine + ".\rx\r\n" + longLine, 200, 0, true},
        {"announced over the cap", "+OK 1000 octets", "A: b\r\n\r\nshort\r\n", 200, 0, true},
        {"a server that ends its lines in bare LF", "+OK", "A: b\n\n" + std::string(300, 'z') + "\n.x\n", 200, 0, false},
        // Found by fuzzing: the "." line's own CR was counted as data.
        {"a bare LF status line, then CR LF lines", "+OK 920 octets", "A: b\r\n\r\nbody\r\n..x\r\n", 200, 0, false,
         ".\r\n"},
    };
    for (const auto& c : cases) {
        const std::string eol = c.crlf ? "\r\n" : "\n";
        // The wire is status, data, the "." line, then a second status line that must still come
        // through as its own reply.
        const std::string wire = c.status + eol + c.data + (c.end.empty() ? "." + eol : c.end) + "+OK next" + eol;
        // The pieces are one byte, seven bytes, and the whole wire in a single feed.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            protocol::ReplyReader reader;
            reader.reset(protocol::ReplyReader::Mode::Pop3, kPop3Caps);
            reader.expectData(c.maxData, c.maxLine);
            std::vector<protocol::ServerReply> replies;
            std::size_t mostHeld = 0;
            for (std::size_t at = 0; at < wire.size(); at += piece) {
                reader.feed(std::string_view(wire).substr(at, piece));
                while (std::optional<protocol::ServerReply> r = reader.next()) replies.push_back(std::move(*r));
                mostHeld = std::max(mostHeld, reader.buffered());
            }
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_TRUE(replies[0].overCap);
            EXPECT_FALSE(replies[0].tooLong);
            EXPECT_TRUE(replies[0].positive);
            EXPECT_EQ(replies[0].status(), c.status);
            EXPECT_EQ(replies[0].data, "");
            // dropped counts only the data bytes: it excludes the status line and the "." line.
            EXPECT_EQ(replies[0].dropped, c.data.size());
            EXPECT_EQ(replies[1].status(), "+OK next");
            EXPECT_FALSE(replies[1].overCap);
            // When bytes arrive one at a time, the reader never holds more than the smaller of the
            // data cap and 65536, plus 8 bytes. This shows that dropped bytes are not kept.
            if (piece == 1) EXPECT_LE(mostHeld, std::min<std::size_t>(c.maxData, 64 * 1024) + 8);
        }
    }
}

TEST(ReplyReader, ALargePop3ReplyInSmallPiecesKeepsItsBytes) {
    std::string body;
    // This builds a body of about 4 MiB, with every seventh line dot-stuffed. Feeding it in
    // 1000-byte pieces checks that no byte is lost or changed at the piece boundaries.
    for (int i = 0; body.size() < (4u << 20); ++i) body += (i % 7 == 0 ? ".." : "") + std::to_string(i) + " line\r\n";
    const std::optional<protocol::ServerReply> reply = ReadData("+OK\r\n" + body + ".\r\n", 1000, kNoCap);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, body);
}

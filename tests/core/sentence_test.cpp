#include "core/sentence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> assemble(const std::string& bytes)
{
    core::SentenceAssembler assembler;
    std::vector<std::string> out;
    for (const char c : bytes) {
        if (assembler.feed(c))
            out.push_back(assembler.sentence());
    }
    return out;
}

TEST(SentenceAssembly, TakesDollarThroughLineFeed)
{
    const auto sentences = assemble("garbage$GPA,1*00\r\n$GPB,2\n");
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0], "$GPA,1*00\r\n");
    EXPECT_EQ(sentences[1], "$GPB,2\n");
}

TEST(SentenceAssembly, DollarInsideASentenceStartsNothingNew)
{
    const auto sentences = assemble("$GPA,$GPB,3\r\n");
    ASSERT_EQ(sentences.size(), 1u);
    EXPECT_EQ(sentences[0], "$GPA,$GPB,3\r\n");
}

TEST(SentenceAssembly, BytesWithoutDollarOrLineFeedGiveNothing)
{
    EXPECT_TRUE(assemble("no dollar here\r\n").empty());
    EXPECT_TRUE(assemble("$never ends").empty());
}

TEST(SentenceAssembly, KeepsAtMost256BytesAndResumesAtTheNextDollar)
{
    const std::string longest = "$" + std::string(254, 'x') + "\n"; // 256 bytes
    const std::string tooLong = "$" + std::string(255, 'y') + "\n"; // 257 bytes
    const auto sentences = assemble(longest + tooLong + "tail\n$GPC\n");
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0], longest);
    EXPECT_EQ(sentences[1], "$GPC\n");

    // A flood without line feeds keeps the buffer bounded.
    core::SentenceAssembler assembler;
    for (int i = 0; i < 100000; ++i)
        assembler.feed(i % 300 == 0 ? '$' : 'z');
    EXPECT_LE(assembler.sentence().size(), core::SentenceAssembler::kMaxLength);
}

TEST(SentenceAssembly, RemembersWhenTheDollarArrived)
{
    core::SentenceAssembler assembler;
    const std::string bytes = "x$AB\n";
    std::int64_t t = 100;
    for (const char c : bytes)
        assembler.feed(c, t++);
    EXPECT_EQ(assembler.startNs(), 101);
}

TEST(SentenceChecksum, MatchesReceiverChecksums)
{
    // From a real capture: $GPGGA,...*7D
    EXPECT_EQ(core::nmeaChecksum("GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000"), 0x7D);
}

} // namespace

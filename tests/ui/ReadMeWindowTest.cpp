/*
 * Checks the introduction window: its text line by line, its layout, and that typed notes,
 * position and size survive hiding and showing. The tests read Form4 directly and open it through
 * chooseIntroduction(), as a user would from the menu.
 */
#include "tests/ui/WindowFixture.h"

namespace {

using ReadMeWindow = WindowsTest;

TEST_F(ReadMeWindow, HoldsTheIntroductionLineByLine) {
    const std::vector<std::string> lines = Form4->Memo1->Lines();
    ASSERT_EQ(lines.size(), 38u);
    // Compares the memo with the program's own text; the literals below pin down the wording
    // itself, which this comparison alone would not.
    EXPECT_EQ(lines, ReadMeText());
    const std::string stars(49, '*');
    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[2], stars);
    EXPECT_EQ(lines[8], stars);
    EXPECT_EQ(lines[1], "*    READ ME BEFORE YOU START     *");
    // Banner rows 4 to 8: three blanks, an asterisk, 59 characters, an asterisk.
    for (std::size_t k = 3; k <= 7; ++k) {
        // Indices count from 0 and the banner's rows from 1, hence k + 1 in the messages.
        EXPECT_EQ(lines[k].size(), 64u) << k + 1;
        EXPECT_EQ(lines[k].substr(0, 4), "   *") << k + 1;
        EXPECT_EQ(lines[k].back(), '*') << k + 1;
    }
    EXPECT_EQ(lines[4], "   *" + std::string(59, ' ') + "*");
    EXPECT_EQ(lines[6], lines[4]);
    EXPECT_NE(lines[7].find("2026"), std::string::npos);
    EXPECT_EQ(lines[12], "       This Program is Monte Carlo simulation for Ising model. Give us a picture of ");
    EXPECT_EQ(lines[26], "      Click \" Change T\" button:   you can see :");
    EXPECT_EQ(lines[30], "     Click\"  Change H\" button,   you can see:");
    EXPECT_EQ(lines[34], "Notice:     Before you start, you have to go \"Read me\" first.");
    EXPECT_EQ(lines[37], "      ");
}

TEST_F(ReadMeWindow, IsLaidOutWithItsMemoFillingThePanel) {
    EXPECT_EQ(Form4->Caption(), "Form4");
    EXPECT_EQ(Form4->Button1->Caption(), "OK");
    EXPECT_EQ(Form4->Panel1->BevelOuter(), TBevelCut::bvRaised);
    EXPECT_EQ(Form4->Panel1->BevelWidth(), 4);
    // The memo starts 4 pixels in on both axes, which is just the bevel's width.
    EXPECT_EQ(Form4->Memo1->Left(), 4);
    EXPECT_EQ(Form4->Memo1->Top(), 4);
    EXPECT_EQ(Form4->Memo1->Width(), 425);
    EXPECT_EQ(Form4->Memo1->Height(), 585);
    EXPECT_EQ(Form4->Button1->Left(), 8);
    EXPECT_EQ(Form4->Button1->Top(), 608);
    Form4->Show();
    EXPECT_EQ(Form4->OuterWidth(), 457);
    EXPECT_EQ(Form4->OuterHeight(), 681);
}

TEST_F(ReadMeWindow, KeepsTypedTextPositionAndSizeAcrossHideAndShow) {
    chooseIntroduction();
    auto* memo = static_cast<QPlainTextEdit*>(Form4->Memo1->Widget());
    // Puts the notes in front of the first line, so the text that was there moves down as a whole.
    memo->moveCursor(QTextCursor::Start);
    QTest::keyClicks(memo, "my notes");
    QTest::keyClick(memo, Qt::Key_Return);  // a new line, not OK
    EXPECT_TRUE(Form4->Widget()->isVisible());
    Form4->Widget()->move(300, 40);
    // Read after the move, so the comparison below covers both the place and the size the user
    // left.
    const QRect placed = Form4->Widget()->geometry();
    userClick(Form4->Button1);
    EXPECT_FALSE(Form4->Widget()->isVisible());
    chooseIntroduction();
    EXPECT_TRUE(Form4->Widget()->isVisible());
    EXPECT_EQ(Form4->Widget()->geometry(), placed);
    const std::vector<std::string> lines = Form4->Memo1->Lines();
    // Return splits the first line, so 38 lines become 39 and the row of asterisks moves from
    // index 0 to index 1.
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines[0], "my notes");
    EXPECT_EQ(lines[1], std::string(49, '*'));
}

}  // namespace

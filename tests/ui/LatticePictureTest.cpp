#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/WindowFixture.h"
#include "ui/LatticePicture.h"

namespace {

TEST(DotBoxStart, IsTheIntegerPartOfTheExactProduct) {
    struct Row {
        const char* name;
        int n;
        std::vector<int> starts;  // for i = 1, 2, ...
    };
    const std::vector<Row> rows = {
        {"one site", 1, {147}},
        {"two sites", 2, {73, 220}},
        // 294 / 5 as a double lies just below 58.8: the third box starts at 146.
        {"five sites", 5, {29, 88, 146, 205, 264}},
        {"default thirty", 30, {4, 14, 24, 34, 44, 53, 63, 73}},
        {"hundred", 100, {1, 4, 7, 10}},
    };
    for (const Row& row : rows) {
        const double cellSize = 294.0 / row.n;
        for (std::size_t k = 0; k < row.starts.size(); ++k) {
            EXPECT_EQ(DotBoxStart(static_cast<int>(k) + 1, cellSize), row.starts[k]) << row.name << " i=" << k + 1;
        }
    }
    EXPECT_EQ(DotBoxStart(30, 294.0 / 30), 289);
    EXPECT_EQ(DotBoxStart(100, 294.0 / 100), 292);
}

// Drawing on the real Image1 of the main window, with spins set by hand.
class PictureTest : public WindowsTest {
protected:
    void setLattice(int n, const std::vector<int>& spins) {
        State.N = n;
        State.NSquared = n * n;
        State.CellSize = 294.0 / n;
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) State.Spin(i, j) = spins[static_cast<std::size_t>((j - 1) * n + (i - 1))];
    }
    TColor pixel(int x, int y) { return Form1->Image1->Canvas()->Pixel(x, y); }
};

TEST_F(PictureTest, ClearingMakesTheWholePictureWhiteAndRecordsTheRectangle) {
    setLattice(1, {1});
    DrawLattice(*Form1->Image1, State);
    ASSERT_EQ(pixel(152, 152), clRed);
    ClearPicture(*Form1->Image1, State);
    EXPECT_EQ(pixel(152, 152), clWhite);
    EXPECT_EQ(State.ImageRect.Right, 294);
    EXPECT_EQ(State.ImageRect.Bottom, 294);
    EXPECT_EQ(State.ImageRect.Left, 0);
    EXPECT_EQ(State.ImageRect.Top, 0);
}

TEST_F(PictureTest, FirstIndexRunsAcrossSecondDownAndSitesWithoutSpinGetNoDot) {
    // Spin(1,1)=+1, Spin(2,1)=-1, Spin(1,2)=0, Spin(2,2)=-1.
    setLattice(2, {1, -1, 0, -1});
    ClearPicture(*Form1->Image1, State);
    DrawLattice(*Form1->Image1, State);
    EXPECT_EQ(pixel(78, 78), clRed);
    EXPECT_EQ(pixel(225, 78), clBlue);
    EXPECT_EQ(pixel(78, 225), clWhite);
    EXPECT_EQ(pixel(225, 225), clBlue);
}

TEST_F(PictureTest, LaterDotsCoverEarlierOnesAndTheLastRowIsCutAtTheEdge) {
    // At the default pitch of 9.8 the boxes of rows 5 and 6 (and of columns
    // 5 and 6) share the line 53.
    std::vector<int> spins(30 * 30, 1);
    auto at = [&](int i, int j) -> int& { return spins[static_cast<std::size_t>((j - 1) * 30 + (i - 1))]; };
    at(1, 6) = -1;  // below (1, 5), drawn after it in the inner loop
    at(5, 1) = -1;  // left of (6, 1), drawn before it in the outer loop
    setLattice(30, spins);
    DrawLattice(*Form1->Image1, State);
    EXPECT_EQ(pixel(9, 53), clBlue);  // the lower dot wins
    EXPECT_EQ(pixel(53, 9), clRed);   // the dot further right wins
    // The last box starts at 289 and is cut off after 5 pixels.
    EXPECT_EQ(pixel(293, 293), clRed);
    EXPECT_EQ(pixel(288, 293), clRed);
}

TEST_F(PictureTest, NothingIsDrawnAndNoBitmapMadeForAnEmptyLattice) {
    DrawLattice(*Form1->Image1, State);
    EXPECT_FALSE(Form1->Image1->HasPicture());
}

}  // namespace

/*
 * Checks two ways of reading result files: ResultTable takes the whole text at once, ResultReader
 * a stream that next() moves on row by row. Both find cells by column name and report trouble as
 * ResultFileError, whose messages count lines from 1 with the header and blank lines included.
 * Malformed texts, cells that are not finite numbers and a stream that breaks off midway are
 * covered.
 */
#include <gtest/gtest.h>

#include "batch/files/ResultTable.h"

#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace ising::batch::files {
namespace {

TEST(ResultTable, RefusesWhatIsNotOneOfItsFilesAndNamesTheLine) {
    const std::string header = "temperature,field,size,sweeps,blocks,algorithm,e\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // how the message begins
    };
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"blank lines", "\n\r\n\n", "the file is empty"},
        {"other header", "a,b,c\n1,2,3\n", "not a result file of ising-batch"},
        {"a column twice", "temperature,field,size,sweeps,blocks,algorithm,e,e\n", "not a result file of ising-batch"},
        {"short row", header + "1,0,8,10,2,wolff,-1\n1,0,8\n", "line 3 has 3 cells where the header has 7"},
    };
    for (const Case& c : cases) {
        try {
            ResultTable table(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ResultFileError& refusal) {
            EXPECT_EQ(std::string(refusal.what()).rfind(c.message, 0), 0u) << c.name << ": " << refusal.what();
        }
    }
    const ResultTable table(header + "1,0,8,10,2,wolff,-1\r\n\r\n2,0,8,10,2,wolff,nan\r\n");
    ASSERT_EQ(table.rows(), 2u);
    EXPECT_EQ(table.number(0, "e"), -1.0);
    EXPECT_THROW(
        {
            try {
                table.number(1, "e");
            } catch (const ResultFileError& refusal) {
                EXPECT_STREQ(refusal.what(), "line 4, column 'e': 'nan' is not a finite number");
                // Thrown again so that the enclosing EXPECT_THROW sees it too; a call that
                // returned normally would fail there.
                throw;
            }
        },
        ResultFileError);
    EXPECT_THROW(table.number(0, "binder"), ResultFileError);
}

TEST(ResultReader, ReadsRowByRowAndParsesOnlyTheCellsAskedFor) {
    // The cells under "later" are no numbers, which does no harm as long as number() is not asked
    // for them.
    std::istringstream in("temperature,field,size,sweeps,blocks,algorithm,e,later\n"
                          "1,0,8,10,2,wolff,-1.5,what\n\n"
                          "2,0,8,10,2,wolff,-1,ever\n");
    ResultReader reader(in);
    EXPECT_EQ(reader.column("e"), 6u);
    EXPECT_TRUE(reader.has("later"));
    EXPECT_THROW(reader.column("binder"), ResultFileError);
    std::vector<double> energies;
    while (reader.next()) energies.push_back(reader.number(reader.column("e")));
    EXPECT_EQ(energies, (std::vector<double>{-1.5, -1}));
    // Header 1, row 2, blank 3, row 4: the last next(), which found no row, leaves the count
    // there.
    EXPECT_EQ(reader.line(), 4u);
}

// A stream that fails after its first `good` characters, as a file whose disk fails.
class FailingBuffer : public std::streambuf {
public:
    // `good` must not exceed the length of the text, as underflow() has no end-of-file case.
    FailingBuffer(std::string text, std::size_t good) : text_(std::move(text)), good_(good) {}

protected:
    int_type underflow() override {
        if (at_ >= good_) throw std::runtime_error("read error");
        current_ = text_[at_++];
        // A get area of one character makes the stream come back for each one, so the failure
        // falls exactly after `good_` characters.
        setg(&current_, &current_, &current_ + 1);
        return traits_type::to_int_type(current_);
    }

private:
    std::string text_;
    std::size_t good_, at_ = 0;
    char current_ = 0;
};

TEST(ResultReader, SaysWhereAFailingStreamStopped) {
    const std::string text = "temperature,field,size,sweeps,blocks,algorithm,e\n1,0,8,10,2,wolff,-1\n2,0,8,10,2,wolff,-1\n";
    FailingBuffer buffer(text, text.find("2,0"));
    std::istream in(&buffer);
    ResultReader reader(in);
    ASSERT_TRUE(reader.next());
    try {
        reader.next();
        ADD_FAILURE() << "a failing stream read to its end";
    } catch (const ResultFileError& failure) {
        EXPECT_STREQ(failure.what(), "reading stopped after line 2");
    }
}

}  // namespace
}  // namespace ising::batch::files

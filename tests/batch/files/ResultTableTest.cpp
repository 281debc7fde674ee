/*
 * Checks how the rows of a result file are read and what is refused, on texts held in memory.
 * ResultTable takes the whole text at once, ResultReader pulls rows from a stream, and
 * IdentityColumns, built from a reader, turns the reader's current row into a RowIdentity.
 * Refusals arrive as ResultFileError, and the tests compare its wording as well as its type. The
 * order with a reader is the same throughout: construct it, build IdentityColumns if needed, call
 * next(), then ask for that row's cells.
 */
#include <gtest/gtest.h>

#include "batch/files/ResultColumns.h"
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
            // With start position 0, rfind can match only at the beginning, so this is a prefix
            // test and the rest of the message is left open.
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
                // Rethrown because EXPECT_THROW must see the exception too; swallowed here, it
                // would count as nothing thrown.
                throw;
            }
        },
        ResultFileError);
    EXPECT_THROW(table.number(0, "binder"), ResultFileError);
}

TEST(ResultReader, ReadsRowByRowAndParsesOnlyTheCellsAskedFor) {
    std::istringstream in("temperature,field,size,sweeps,blocks,algorithm,e,later\n"
                          "1,0,8,10,2,wolff,-1.5,what\n\n"
                          "2,0,8,10,2,wolff,-1,ever\n");
    ResultReader reader(in);
    EXPECT_EQ(reader.column("e"), 6u);
    EXPECT_TRUE(reader.has("later"));
    EXPECT_THROW(reader.column("binder"), ResultFileError);
    std::vector<double> energies;
    while (reader.next()) energies.push_back(reader.number(reader.column("e")));
    // Both values are exact in binary, so comparing with == is sound.
    EXPECT_EQ(energies, (std::vector<double>{-1.5, -1}));
    // next() has returned false by now, and line() still gives the last row's line, the blank one
    // counted.
    EXPECT_EQ(reader.line(), 4u);
}

// A stream that fails after its first `good` characters, as a file whose disk fails.
class FailingBuffer : public std::streambuf {
public:
    // `good` must not exceed the text's length: underflow() checks at_ against good_ alone before
    // it indexes text_.
    FailingBuffer(std::string text, std::size_t good) : text_(std::move(text)), good_(good) {}

protected:
    // One character is handed out per call, so the exception comes exactly when the character at
    // good_ is asked for, not earlier with a larger block. An istream's own input functions catch
    // what its buffer throws and set badbit, which tells a failed read from a plain end of file.
    int_type underflow() override {
        if (at_ >= good_) throw std::runtime_error("read error");
        current_ = text_[at_++];
        setg(&current_, &current_, &current_ + 1);
        return traits_type::to_int_type(current_);
    }

private:
    std::string text_;
    std::size_t good_, at_ = 0;
    // The get area points here between calls, so the character has to be a member and not a local.
    char current_ = 0;
};

TEST(ResultReader, SaysWhereAFailingStreamStopped) {
    const std::string text = "temperature,field,size,sweeps,blocks,algorithm,e\n1,0,8,10,2,wolff,-1\n2,0,8,10,2,wolff,-1\n";
    FailingBuffer buffer(text, text.find("2,0"));
    std::istream in(&buffer);
    ResultReader reader(in);
    ASSERT_TRUE(reader.next());
    try {
        // Returning false here would look like a normal end, and a caller would take the cut file
        // for a complete one.
        reader.next();
        ADD_FAILURE() << "a failing stream read to its end";
    } catch (const ResultFileError& failure) {
        EXPECT_STREQ(failure.what(), "reading stopped after line 2");
    }
}

// Every reader of result rows (plot, fss) takes a row's point through one check:
// what no run writes is refused naming the line and the column, never cast or
// dropped (a size of 1e300 was cast to int32, a size of 0.5 dropped, T = -5 used).
TEST(IdentityColumns, RefusesRowsOfPointsNoRunHas) {
    const std::string header = "temperature,field,size,sweeps,blocks,algorithm\n";
    struct Case {
        const char* row;
        const char* message;  // empty: accepted
        std::int32_t size = 0;
    };
    // Sizes are judged by the row's algorithm: wolff takes 4096 but not 4097, metropolis 100 but
    // not 101. 3e9 is a whole number, yet above 2147483647, the largest 32-bit signed value, which
    // the third case accepts for sweeps and blocks.
    const Case cases[] = {
        {"2.3,0,8,10,2,wolff", "", 8},
        {"1.5e-154,-3,4096,1,2,wolff", "", 4096},
        {"2.3,0,100,2147483647,2147483647,metropolis", "", 100},
        {"2.3,0,4,10,2,checkerboard", "", 4},
        {"2.3,0,1e300,10,2,wolff", "column 'size': '1e300' is not a lattice size of wolff"},
        {"2.3,0,0.5,10,2,wolff", "column 'size': '0.5' is not a lattice size of wolff"},
        {"2.3,0,0,10,2,wolff", "column 'size': '0' is not"},
        {"2.3,0,4097,10,2,wolff", "column 'size': '4097' is not"},
        {"2.3,0,101,10,2,metropolis", "column 'size': '101' is not a lattice size of metropolis"},
        {"2.3,0,6.0000001,10,2,checkerboard", "column 'size': '6.0000001' is not"},
        {"2.3,0,5,10,2,checkerboard", "column 'size': '5' is not a lattice size of checkerboard"},
        {"-5,0,8,10,2,wolff", "column 'temperature': '-5' is not a temperature of a run"},
        {"0,0,8,10,2,wolff", "column 'temperature': '0' is not"},
        {"1e-300,0,8,10,2,wolff", "column 'temperature': '1e-300' is not"},
        {"2.3,0,8,10,2,swendsen", "column 'algorithm': 'swendsen' is not an algorithm of this program"},
        {"2.3,0,8,0,2,wolff", "column 'sweeps': '0' is not a whole number from 1"},
        {"2.3,0,8,1.5,2,wolff", "column 'sweeps': '1.5' is not"},
        {"2.3,0,8,3e9,2,wolff", "column 'sweeps': '3e9' is not"},
        {"2.3,0,8,10,1,wolff", "column 'blocks': '1' is not a whole number from 2"},
        {"2.3,nan,8,10,2,wolff", "column 'field': 'nan' is not a finite number"},
    };
    for (const Case& c : cases) {
        std::istringstream in(header + "2.3,0,8,10,2,wolff\n" + c.row + "\n");
        ResultReader reader(in);
        const IdentityColumns identity(reader);
        ASSERT_TRUE(reader.next());
        identity.of(reader);
        ASSERT_TRUE(reader.next());
        try {
            const RowIdentity row = identity.of(reader);
            EXPECT_EQ(std::string(c.message), "") << c.row << ": accepted";
            EXPECT_EQ(row.size, c.size) << c.row;
        } catch (const ResultFileError& refusal) {
            EXPECT_EQ(std::string(refusal.what()).rfind(std::string("line 3, ") + c.message, 0), 0u)
                << c.row << ": " << refusal.what();
            EXPECT_NE(std::string(c.message), "") << c.row << ": " << refusal.what();
        }
    }
}

// The lattice's column, reserved at the end: a file without it is of the square
// lattice; with it, each row names a lattice of this program.
TEST(IdentityColumns, TakeTheLatticeFromItsColumnOrAsSquare) {
    const std::string header = "temperature,field,size,sweeps,blocks,algorithm";
    struct Case {
        std::string file;
        const char* message;  // empty: accepted (as the square lattice)
    };
    const std::string lattice = std::string(",") + std::string(LatticeColumn.name);
    // The last row ends in a comma, so its lattice cell is there but empty. That is refused;
    // square is assumed just where the column itself is absent.
    const Case cases[] = {
        {header + "\n2.3,0,8,10,2,wolff\n", ""},
        {header + lattice + "\n2.3,0,8,10,2,wolff,square\n", ""},
        {header + lattice + "\n2.3,0,8,10,2,wolff,hexagonal\n", "line 2, column 'lattice': 'hexagonal' is not a lattice"},
        {header + lattice + "\n2.3,0,8,10,2,wolff,\n", "line 2, column 'lattice': '' is not a lattice"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.file);
        ResultReader reader(in);
        const IdentityColumns identity(reader);
        ASSERT_TRUE(reader.next());
        try {
            EXPECT_EQ(identity.of(reader).lattice, lattice::LatticeKind::Square) << c.file;
            EXPECT_EQ(std::string(c.message), "") << c.file << ": accepted";
        } catch (const ResultFileError& refusal) {
            EXPECT_EQ(std::string(refusal.what()).rfind(c.message, 0), 0u) << refusal.what();
            // An empty message is a prefix of any text, so only this line catches a refused square
            // row.
            EXPECT_NE(std::string(c.message), "") << refusal.what();
        }
    }
}

}  // namespace
}  // namespace ising::batch::files

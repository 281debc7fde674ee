#include <gtest/gtest.h>

#include "batch/files/ResultTable.h"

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
                throw;
            }
        },
        ResultFileError);
    EXPECT_THROW(table.number(0, "binder"), ResultFileError);
}

}  // namespace
}  // namespace ising::batch::files

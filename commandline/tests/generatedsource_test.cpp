/*
 * Runs writeGeneratedSource against real files in a temporary folder, once to success and once for
 * each of three failures. The success case starts from a stale output, so it also shows that the
 * rename replaces an existing file. The failure cases share one folder, which is searched for
 * leftovers only after all three have run.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <pipirun/generatedsource.h>

#include "testsupport.h"

namespace pipirun {
namespace {

void writeTable(std::ostream &out)
{
    out << "const int kTable[] = { 1, 2 };\n";
}

std::string contentsOf(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GeneratedSourceTest, WrittenWholeAndNothingLeftBeside)
{
    testsupport::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "table.cpp";
    {
        std::ofstream old(path);
        old << "stale\n";
    }
    ASSERT_TRUE(writeGeneratedSource(path, "test", writeTable));
    EXPECT_EQ(contentsOf(path), "const int kTable[] = { 1, 2 };\n");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));
}

// Each step that can fail: the partial file cannot be made, the stream fails while writing,
// the rename is refused (a folder stands at the output's place).
TEST(GeneratedSourceTest, EachFailureReportedAndThePartialFileRemoved)
{
    testsupport::TemporaryFolder folder;
    const std::filesystem::path missingFolder = folder.path() / "missing" / "table.cpp";
    const std::filesystem::path folderInTheWay = folder.path() / "table.cpp";
    std::filesystem::create_directory(folderInTheWay);
    // Fails after the partial file has been opened, so there is a file to remove; the bad bit
    // outlasts close() and is what writeGeneratedSource then sees.
    const auto failingWrite = [](std::ostream &out) { out.setstate(std::ios::badbit); };

    EXPECT_FALSE(writeGeneratedSource(missingFolder, "test", writeTable));
    EXPECT_FALSE(writeGeneratedSource(folder.path() / "broken.cpp", "test", failingWrite));
    EXPECT_FALSE(writeGeneratedSource(folderInTheWay, "test", writeTable));

    EXPECT_FALSE(std::filesystem::exists(folder.path() / "broken.cpp"));
    // Looks at the folder's direct entries only, which is where the second and third calls put
    // their partial files.
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
    }
    EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay));
}

} // namespace
} // namespace pipirun

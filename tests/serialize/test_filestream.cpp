/*
 * Runs the file streams on real files in the test's scratch folder. Both stream classes put a
 * static base path straight in front of a file's name, and the fixture points both paths at that
 * folder. A test registers the names it writes; teardown deletes those files and clears the paths,
 * which would otherwise carry over into later tests.
 */
#include "kvr_testsupport.h"
#include "serialize/kvr_filestream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace kvr;

namespace {

// Sets both base paths to the test's scratch folder and clears them afterwards.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ::testing::TempDir();
        FileOutputStream::setPath(m_folder.c_str());
        FileInputStream::setPath(m_folder.c_str());
    }
    void TearDown() override
    {
        // Removal goes by the folder and not by the streams' base path, so a test may change that
        // path; names must therefore be registered in full.
        for (const std::string& name : m_created)
            std::remove((m_folder + name).c_str());
        FileOutputStream::setPath("");
        FileInputStream::setPath("");
    }
    std::string created(const std::string& name)
    {
        // Registered before the file is opened, so a test stopped by a failed ASSERT still cleans
        // up.
        m_created.push_back(name);
        return name;
    }

    std::string m_folder;
    std::vector<std::string> m_created;
};

} // namespace

TEST_F(FileStreamTest, WritesAndReadsBackThroughTheBasePath)
{
    const std::string name = created("kvr_filestream_roundtrip.bin");
    const unsigned char data[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    {
        // The block destroys the output stream before the same file is opened for reading.
        FileOutputStream output(name.c_str(), "wb");
        ASSERT_TRUE(output.isOpen());
        EXPECT_EQ(output.write(data, 5), 5);
        EXPECT_EQ(output.getCurrentSeekPosition(), 5u);
    }
    FileInputStream input(name.c_str(), "rb");
    ASSERT_TRUE(input.isOpen());
    EXPECT_EQ(input.getAvailable(), 5u);
    EXPECT_EQ(input.seek(2), 0);
    EXPECT_EQ(input.getAvailable(), 3u);
    unsigned char out[8] = {};
    // Eight bytes asked for at position 2 of 5 give the three that remain: 0xBE, 0xEF, 0x01.
    EXPECT_EQ(input.read(out, 8), 3);
    EXPECT_EQ(out[0], 0xBE);
    EXPECT_EQ(out[2], 0x01);

    // The path runs straight into the name: the file is found by its full text.
    std::FILE* direct = std::fopen((m_folder + name).c_str(), "rb");
    ASSERT_NE(direct, nullptr);
    std::fclose(direct);
}

TEST_F(FileStreamTest, AMissingFileIsNotOpenAndReportsOnlyWhenUsed)
{
    FileInputStream input("kvr_no_such_file.bin", "rb");
    EXPECT_FALSE(input.isOpen());
    unsigned char out[4];
    // Set up only after the constructor: opening a missing file is silent, and the three calls
    // below are what report.
    test::ExpectedErrors expected({"FileInputStream::read - file not open", "FileInputStream::seek - file not open",
        "FileInputStream::getCurrentSeekPosition - file not open"});
    EXPECT_LT(input.read(out, 4), 0);
    EXPECT_NE(input.seek(0), 0);
    // Zero is also a valid position, so the answer alone does not show the failure.
    EXPECT_EQ(input.getCurrentSeekPosition(), 0u);
}

TEST_F(FileStreamTest, OperationsOnAClosedOutputStreamAreReported)
{
    FileOutputStream output(created("kvr_filestream_closed.bin").c_str(), "wb");
    ASSERT_TRUE(output.isOpen());
    output.close();
    output.close(); // the second close reports nothing
    const unsigned char data[] = {1};
    test::ExpectedErrors expected({"FileOutputStream::write - file not open", "FileOutputStream::seek - file not open",
        "FileOutputStream::getCurrentSeekPosition - file not open"});
    EXPECT_LT(output.write(data, 1), 0);
    EXPECT_NE(output.seek(0), 0);
    EXPECT_EQ(output.getCurrentSeekPosition(), 0u);
    EXPECT_TRUE(output.hasFailed());
}

TEST_F(FileStreamTest, BasePathsAreSeparateAndCutTo255Characters)
{
    const std::string longPath(300, 'p');
    FileOutputStream::setPath(longPath.c_str());
    EXPECT_EQ(std::string(FileOutputStream::getPath()), longPath.substr(0, 255));
    EXPECT_EQ(std::string(FileInputStream::getPath()), m_folder);
}

TEST_F(FileStreamTest, ABasePathWithoutSeparatorRunsIntoTheName)
{
    // The folder, "kvr_prefix_" and "joined.bin" run together into this one name, so it is what
    // teardown must remove.
    const std::string name = created("kvr_prefix_joined.bin");
    FileOutputStream::setPath((m_folder + "kvr_prefix_").c_str());
    {
        FileOutputStream output("joined.bin", "wb");
        ASSERT_TRUE(output.isOpen());
    }
    std::FILE* direct = std::fopen((m_folder + name).c_str(), "rb");
    ASSERT_NE(direct, nullptr);
    std::fclose(direct);
}

// Whatever environment a test program is started in, the system's ports name no device in it.
// CTest runs this test once more with both port variables removed, as in a shell where the
// program is run by hand, and once with both naming files that exist, as a user's ports would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(TestProgramPorts, NameNoDeviceWhateverTheProgramWasStartedWith) {
  for (const char* variable : {"VALOMER_COM1", "VALOMER_COM2"}) {
    SCOPED_TRACE(variable);
    const char* value = std::getenv(variable);
    ASSERT_NE(value, nullptr) << "without it the port is the machine's own serial port";
    const std::string path = value;
    EXPECT_FALSE(path.empty());
    std::error_code error;
    EXPECT_EQ(std::filesystem::symlink_status(path, error).type(),
              std::filesystem::file_type::not_found)
        << path;
  }
}

}  // namespace

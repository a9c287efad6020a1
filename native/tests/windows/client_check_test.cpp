// The client process check against a stand-in tasklist.exe beside the test program, which
// CreateProcessW's search finds before the system's own: it records how it was started and prints
// the listing each case chooses.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "process/client_check.hpp"
#include "windows_test_support.hpp"

namespace morvane::windows_testing {
namespace {

using namespace std::string_literals;

class ClientCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(program_folder() / L"tasklist.exe"));
        set("MORVANE_TASKLIST_RECORD", path_text(record_));
        set("MORVANE_TASKLIST_LISTING", path_text(listing_));
    }
    void TearDown() override {
        for (const char* name : {"MORVANE_TASKLIST_RECORD", "MORVANE_TASKLIST_LISTING", "MORVANE_TASKLIST_ERRORS",
                                 "MORVANE_TASKLIST_STATUS"}) {
            SetEnvironmentVariableW(wide(name).c_str(), nullptr);
        }
    }
    static void set(const char* name, const std::string& value) {
        ASSERT_TRUE(platform::set_environment_variable(name, value));
    }

    // What the stand-in received: its arguments, its program name first, then its input.
    std::string record() const { return read_file(record_); }

    WideTempDir dir_;
    fs::path record_ = dir_.path() / L"record.bin";
    fs::path listing_ = dir_.path() / L"listing.bin";
};

const std::string started_as = "tasklist\0/FI\0IMAGENAME eq ClassicUO.exe\0stdin="s;

TEST_F(ClientCheckTest, StartsTasklistWithTheImageFilterAndReadsItsListing) {
    const std::string heading =
        "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n";
    // "Nazwa obrazu" and "Pamięć" in the console's code page 852, which is no UTF-8.
    const std::string polish_heading = "\r\nNazwa obrazu   PID  Pami\xA9\x86\r\n";
    struct Case {
        const char* what;
        std::string listing;
        std::string errors;
        std::string status;
        bool running;
    };
    const Case cases[] = {
        {"no such process", "INFO: No tasks are running which match the specified criteria.\r\n", "", "0", false},
        {"the client", heading + "ClassicUO.exe                 4242 Console                    1    181,220 K\r\n",
         "", "0", true},
        {"two clients", heading + "ClassicUO.exe 4242 Console 1 181,220 K\r\nClassicUO.exe 4343 Console 1 9,000 K\r\n",
         "", "0", true},
        {"another letter case", heading + "classicuo.exe                 4242 Console    1    181,220 K\r\n", "", "0",
         false},
        {"a heading in the console's code page", polish_heading + "ClassicUO.exe  4242  181\xA0" "220 K\r\n", "", "0",
         true},
        {"an error beside the client's name", "ClassicUO.exe 4242 Console 1 9,000 K\r\n", "ERROR: partly refused.",
         "1", true},
        {"an error alone", "", "ERROR: The RPC server is unavailable.", "1", false},
    };
    // Something to read on the test program's own input: the check must not hand it on.
    const StandardInputFromPipe input("not for tasklist");
    for (const auto& c : cases) {
        write_file(listing_, c.listing);
        set("MORVANE_TASKLIST_ERRORS", c.errors);
        set("MORVANE_TASKLIST_STATUS", c.status);
        DeleteFileW(record_.c_str());
        auto running = check_client_process();
        ASSERT_TRUE(running) << c.what << ": " << running.error();
        EXPECT_EQ(*running, c.running) << c.what;
        EXPECT_EQ(record(), started_as) << c.what;
    }
}

TEST_F(ClientCheckTest, EveryQuestionRunsTasklistAnew) {
    write_file(listing_, "ClassicUO.exe 4242\r\n");
    auto first = check_client_process();
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    write_file(listing_, "INFO: No tasks are running which match the specified criteria.\r\n");
    auto second = check_client_process();
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
}

}  // namespace
}  // namespace morvane::windows_testing

/*
 * Drives CredentialStore against real folders under the system's temporary directory. Failed
 * writes must come back as an error that names the cause, and two stores writing to one folder at
 * once must not lose each other's entries. Both tests also look for leftover ".tmp." files, and
 * each removes its folder as its last step.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/services/CredentialStore.h"

using engine::services::CredentialStore;
namespace fs = std::filesystem;

namespace {

std::string FreshDir() {
    // mkdtemp overwrites the six X characters in place, so the path has to be a writable string;
    // on failure an empty string is returned.
    std::string d = (fs::temp_directory_path() / "rl-credential-XXXXXX").string();
    return mkdtemp(d.data()) ? d : std::string();
}

int TempFilesIn(const std::string& dir) {
    int n = 0;
    // The comparison adds 1 for a matching name and 0 otherwise; subfolders are not entered.
    for (auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
}

}  // namespace

TEST(CredentialStore, AStoreThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
    const std::string dir = FreshDir();
    // The data folder cannot be made: a plain file stands where it should be.
    std::ofstream(dir + "/blocker") << "x";
    auto blocked = CredentialStore(dir + "/blocker/data").Store("http://127.0.0.1:9", "c1");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error.find("credential not stored"), std::string::npos) << blocked.error;

    // The credential file cannot be replaced (a folder stands in its place): reported, no temporary file left.
    CredentialStore store(dir);
    fs::create_directory(store.path());
    auto refused = store.Store("http://127.0.0.1:9", "c2");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("cannot replace"), std::string::npos) << refused.error;
    EXPECT_EQ(TempFilesIn(dir), 0);
    fs::remove_all(dir);
}

TEST(CredentialStore, TwoStoresOnOneFolderKeepBothAddressesEntries) {
    const std::string dir = FreshDir();
    // Separate objects on one folder, each used from its own thread and writing under its own
    // address.
    CredentialStore first(dir), second(dir);
    constexpr int kRounds = 40;
    std::thread a([&] {
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(first.Store("http://127.0.0.1:9", "a" + std::to_string(i)).ok());
    });
    std::thread b([&] {
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(second.Store("http://127.0.0.1:8350", "b" + std::to_string(i)).ok());
    });
    a.join();
    b.join();
    // The first store must also see what the second wrote: after 40 rounds the last values are a39
    // and b39.
    EXPECT_EQ(first.Load("http://127.0.0.1:9"), "a" + std::to_string(kRounds - 1));
    EXPECT_EQ(first.Load("http://127.0.0.1:8350"), "b" + std::to_string(kRounds - 1));
    EXPECT_EQ(CredentialStore(dir).Load("http://127.0.0.1:9999"), "");
    EXPECT_EQ(TempFilesIn(dir), 0);
    EXPECT_EQ(fs::status(first.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(dir);
}

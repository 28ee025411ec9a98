// In-process pieces of the services: encodings, tokens, the secret file, rate limits and options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ServerProcess.h"
#include "services/Crypto.h"
#include "services/RateLimiter.h"
#include "services/ServerOptions.h"
#include "services/SigningSecret.h"
#include "services/TokenSigner.h"

using namespace services;

TEST(Base64Url, RoundTripsAndRejectsWhatItNeverProduces) {
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(crypto::Base64UrlDecode(crypto::Base64UrlEncode(s)), s);
    for (const char* bad : {"a", "ab=c", "a+b/", "Zm9vYg==", "Zh"})
        EXPECT_FALSE(crypto::Base64UrlDecode(bad)) << bad;
}

TEST(TokenSigner, TokensExpireAndAnyChangeBreaksTheSignature) {
    TokenSigner signer(crypto::RandomBytes(32));
    const std::string id = TokenSigner::NewPlayerId();
    const std::string token = signer.IssueToken(id, 1000, 60);
    ASSERT_TRUE(signer.VerifyToken(token, 1059));
    EXPECT_EQ(signer.VerifyToken(token, 1059)->playerId, id);
    EXPECT_FALSE(signer.VerifyToken(token, 1060)) << "valid until, not including, the expiry second";
    for (size_t i = 0; i < token.size(); ++i) {
        std::string changed = token;
        changed[i] = changed[i] == 'a' ? 'b' : 'a';
        EXPECT_FALSE(signer.VerifyToken(changed, 1000)) << "changed at " << i;
    }
    EXPECT_FALSE(signer.VerifyToken(signer.Credential(id), 1000));
    EXPECT_FALSE(signer.VerifyCredential(token));
    EXPECT_EQ(signer.VerifyCredential(signer.Credential(id)), id);
}

TEST(SigningSecret, IsMadeOwnerOnlyKeptAcrossStartsAndADamagedFileIsAnError) {
    std::string dir = servicestest::TempDir("secret") + "/nested";
    auto first = SigningSecret::LoadOrCreate(dir, nullptr);
    ASSERT_TRUE(first.ok()) << first.error().message;
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/signing-secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    ::chmod((dir + "/signing-secret").c_str(), 0644);
    std::string warning;
    auto again = SigningSecret::LoadOrCreate(dir, &warning);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), first.value());
    EXPECT_FALSE(warning.empty());
    ::stat((dir + "/signing-secret").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ofstream(dir + "/signing-secret") << "short";
    auto damaged = SigningSecret::LoadOrCreate(dir, nullptr);
    EXPECT_FALSE(damaged.ok());
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

TEST(RateLimiter, SpendsTheBurstThenRefillsPerKey) {
    RateLimiter limiter(3, 2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", 0));
    EXPECT_FALSE(limiter.Allow("a", 0));
    EXPECT_TRUE(limiter.Allow("b", 0));
    EXPECT_FALSE(limiter.Allow("a", 400));
    EXPECT_TRUE(limiter.Allow("a", 500));
    EXPECT_FALSE(limiter.Allow("a", 500));
    RateLimiter off(0, 0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(off.Allow("a", 0));
}

TEST(ServerOptions, ReadsEveryFormAndRefusesBadValuesClearly) {
    auto o = ServerOptions::Parse({"--http", "0.0.0.0:8000", "--relay=[::1]:9000", "--lobby-hide-after", "2.5",
                                   "--relay-public", "rl.example:9100"});
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_EQ(o.value().httpHost, "0.0.0.0");
    EXPECT_EQ(o.value().httpPort, 8000);
    EXPECT_EQ(o.value().relayServer.host, "::1");
    EXPECT_EQ(o.value().lobby.hideAfterMs, 2500);
    EXPECT_EQ(o.value().relay.publicHost, "rl.example");
    EXPECT_EQ(o.value().relay.publicPort, 9100);
    auto defaults = ServerOptions::Parse({});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value().httpHost, "127.0.0.1");
    EXPECT_EQ(defaults.value().httpPort, 7350);
    EXPECT_EQ(defaults.value().relay.publicPort, 7351);

    const std::vector<std::vector<std::string>> bad = {
        {"--http", "7350"}, {"--http", "h:99999"}, {"--lobby-hide-after", "-1"}, {"--cert", "c.pem"},
        {"--max-body", "12.5"}, {"--log-level", "loud"}, {"--token-ttl"}, {"--whatever", "1"},
        {"--lobby-hide-after", "60", "--lobby-delete-after", "10"}};
    for (const auto& args : bad) {
        auto r = ServerOptions::Parse(args);
        EXPECT_FALSE(r.ok()) << args[0];
        if (!r.ok()) {
            EXPECT_NE(r.error().message.find(args[0].substr(0, args[0].find('='))), std::string::npos);
        }
    }
}

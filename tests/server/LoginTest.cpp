/*
 * Exercises the login endpoint /dtzx/yzkh.php once per backend. The fixture adds one account whose
 * password is hashed with a low iteration count. The helper sends the account name as
 * percent-encoded GBK, together with whatever Authorization header a test gives, and decodes the
 * reply from GBK. The tests check four things: only matching Basic credentials return the
 * account's details; every failed proof returns the account name with empty fields; unknown
 * accounts get an empty body with the same status; stored hashes are salted and carry their scheme
 * and iteration count.
 */
#include "Password.h"
#include "ServerFixture.h"

#include <httplib.h>

namespace lanjie::server::test {
namespace {

class LoginTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        UseAccount("", ""); // the login requests send only the credentials each test gives
        // A low iteration count keeps the test fast; the scheme is the same.
        ASSERT_EQ(m_storage->AddUser({"zhang", "张三", HashPassword("密码1", 1000), 0, "东院", "维修中心", ""}),
                  WriteResult::Done);
    }

    std::pair<int, std::string> Login(const std::string& account, const httplib::Headers& headers = {})
    {
        // Returns the status together with the body decoded from GBK, so tests compare ordinary
        // text; the raw bytes are checked on their own in the first test.
        auto [status, body] = GetQuery("/dtzx/yzkh.php", "index=" + PercentAll(Gbk(account)), headers);
        return {status, FromGbk(body)};
    }
};

TEST_P(LoginTest, RightCredentialsGetTheAccountsDetailsInGbk)
{
    auto [status, body] = Login("zhang", {{"Authorization", BasicHeader("zhang", Gbk("密码1"))}});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "zhang~张三~密码1~0~东院~维修中心;<br></html>");
    auto res = NewClient()->Get("/dtzx/yzkh.php?index=zhang", {{"Authorization", BasicHeader("zhang", Gbk("密码1"))}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(Gbk("张三")), std::string::npos) << "the reply is GBK bytes";
}

TEST_P(LoginTest, WithoutProofTheReplyHoldsTheAccountAndNothingElse)
{
    // The account name followed by five empty fields, the same six-field shape as the success
    // reply.
    const std::string refused = "zhang~~~~~;<br></html>";
    const std::vector<httplib::Headers> attempts = {
        {},                                                      // no credentials
        {{"Authorization", BasicHeader("zhang", Gbk("密码2"))}}, // wrong password
        {{"Authorization", BasicHeader("zhang", "")}},           // empty password
        {{"Authorization", BasicHeader("li", Gbk("密码1"))}},    // another account's name
        {{"Authorization", "Basic !!!notbase64"}},               // malformed
        {{"Authorization", "Bearer abc"}},                       // other scheme
        {{"Authorization", BasicHeader("zhang", "\xC4")}},       // broken GBK
        {{"Authorization", BasicHeader("zhang", "密码1")}},      // UTF-8 instead of GBK
    };
    // Each counts as a failed attempt, so the later ones find the account waiting (429): the
    // reply is the same.
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        auto [status, body] = Login("zhang", attempts[i]);
        EXPECT_TRUE(status == 200 || status == 429) << i << ": " << status;
        EXPECT_EQ(body, refused) << i;
    }
}

TEST_P(LoginTest, UnknownOrMalformedAccountsGetAReplyWithoutTheAccount)
{
    auto [status, body] = Login("nobody", {{"Authorization", BasicHeader("nobody", "x")}});
    EXPECT_EQ(status, 200) << "the same status as a known account's";
    EXPECT_EQ(body.find("nobody"), std::string::npos);
    // The unknown name is not echoed back: the body is empty, not just free of the name.
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(GetQuery("/dtzx/yzkh.php", "").first, 400);
    // A name that is not valid GBK (a lone %C4) also gets an empty body, while an empty query is a
    // bad request.
    EXPECT_EQ(GetQuery("/dtzx/yzkh.php", "index=%C4").second, "");
}

TEST_P(LoginTest, StoredPasswordsAreSaltedHashes)
{
    auto user = m_storage->FindUser("zhang");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->passwordHash.find("密码1"), std::string::npos);
    // rfind at position 0 tests for a prefix: the hash must begin with the scheme name and the
    // 1000 iterations given in SetUp.
    EXPECT_EQ(user->passwordHash.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_NE(HashPassword("same", 1000), HashPassword("same", 1000)) << "every hash has its own salt";
    EXPECT_TRUE(VerifyPassword("same", HashPassword("same", 1000)));
    // A string shaped like a hash but with parts that do not verify is rejected, and so is an
    // empty one.
    EXPECT_FALSE(VerifyPassword("same", "pbkdf2-sha256$1000$zz$00"));
    EXPECT_FALSE(VerifyPassword("same", ""));
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test

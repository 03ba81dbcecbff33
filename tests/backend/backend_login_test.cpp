// The backend login round trip against the real backend server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/backend/backend_client.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "server/backend/backend_server.h"
#include "tests/backend/loopback_socket.h"

namespace zp::backend {
namespace {

namespace fs = std::filesystem;

// Checks logins from both ends: real clients against a real server on loopback, then server
// start-up, sockets that refuse or stay silent, and the parsers for answers, endpoints and title
// data files. A login is queued on a client, answered in the background and handed to its callback
// only when Service() runs; LoginNow and Drain wrap those steps into one blocking call. The
// BackendLogin fixture starts a new server for each test, and the account counts expected there
// rely on it starting empty. Tests that need files work in a temporary folder named after the
// process id and a counter, so runs side by side don't collide.
fs::path FreshDir(const std::string& tag) {
  static int counter = 0;
  fs::path dir = fs::temp_directory_path() / ("zp-backend-" + tag + "-" + std::to_string(getpid()) +
                                              "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs Service() until the client has delivered everything (the worker answers in the meantime).
void Drain(Client& client) {
  // At most 2000 waits of 0.05 s, so a client that never answers fails the test after about 100 s
  // instead of hanging it.
  for (int i = 0; i < 2000 && client.Pending() > 0; ++i) {
    client.WaitForAnswers(0.05f);
    client.Service();
  }
  // A failed ASSERT leaves only this function; the caller carries on.
  ASSERT_EQ(client.Pending(), 0) << "the client never answered";
}

// The callback writes to locals by reference, which works because Drain delivers it before the
// return. If no answer comes, `called` stays false and the caller gets a default result beside the
// recorded failures.
LoginResult LoginNow(Client& client, const LoginRequest& request) {
  LoginResult got;
  bool called = false;
  client.LoginWithCustomId(request, [&](const LoginResult& r) {
    got = r;
    called = true;
  });
  Drain(client);
  EXPECT_TRUE(called);
  return got;
}

class BackendLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    ServerOptions options;
    options.title_data = {{"PUBLISH", "1.3.0"}, {"MOTD", "hello"}};
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    ASSERT_NE(server_.Port(), 0);
    // The port is read back once the server is up, so clients have to be built from settings_
    // after this point.
    settings_.port = server_.Port();
  }
  void TearDown() override { server_.Stop(); }

  Server server_;
  ClientSettings settings_;
};

TEST_F(BackendLogin, CreatesThenFindsTheAccountAndReturnsTitleData) {
  Client client(settings_);
  // The request's fields are, in order: the custom id, whether to create a missing account, and
  // whether to send title data.
  LoginResult first = LoginNow(client, {"device-guid-1", true, true});
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(first.error, ErrorKind::kNone);
  EXPECT_TRUE(first.created);
  EXPECT_FALSE(first.player_id.empty());
  ASSERT_TRUE(first.has_title_data);
  EXPECT_EQ(first.title_data,
            (std::map<std::string, std::string>{{"PUBLISH", "1.3.0"}, {"MOTD", "hello"}}));

  // The same id must lead to the same player without creating anything. Title data isn't asked for
  // this time, and has_title_data tells that apart from an empty set.
  LoginResult again = LoginNow(client, {"device-guid-1", true, false});
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.player_id, first.player_id);
  EXPECT_FALSE(again.has_title_data);
  EXPECT_TRUE(again.title_data.empty());

  LoginResult other = LoginNow(client, {"device-guid-2", true, true});
  ASSERT_TRUE(other.ok);
  EXPECT_TRUE(other.created);
  EXPECT_NE(other.player_id, first.player_id);
  // Three logins, but only two different ids.
  EXPECT_EQ(server_.Accounts().CountAccounts(kDefaultTitleId), 2);
}

TEST_F(BackendLogin, AnswersArriveOnlyFromServiceInRequestOrderOnTheCallingThread) {
  Client client(settings_);
  std::vector<std::string> order;
  const auto main_thread = std::this_thread::get_id();
  for (const char* id : {"a", "b", "c"}) {
    // `id` is captured by value because the callbacks run after the loop, when its variable is
    // gone.
    client.LoginWithCustomId({id, true, false}, [&, id](const LoginResult& r) {
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      order.push_back(id);
    });
  }
  ASSERT_TRUE(client.WaitForAnswers(30));
  EXPECT_TRUE(order.empty()) << "delivered before Service()";
  // A request counts as pending until its callback has run, not merely until its answer has
  // arrived.
  EXPECT_EQ(client.Pending(), 3);
  client.Service();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(client.Pending(), 0);
}

TEST_F(BackendLogin, RefusalsAreFailureResults) {
  struct Case {
    const char* name;
    std::string title_id;
    LoginRequest request;
    int status;
    const char* code;
  };
  // Each row spoils one thing in a request that would otherwise succeed; the overlong id is a
  // single byte past the limit.
  const std::vector<Case> cases = {
      {"unknown account without create",
       kDefaultTitleId,
       {"nobody", false, true},
       404,
       kErrorAccountNotFound},
      {"another title", "not-our-title", {"someone", true, true}, 403, kErrorUnknownTitle},
      {"empty custom id", kDefaultTitleId, {"", true, true}, 400, kErrorBadRequest},
      {"custom id too long",
       kDefaultTitleId,
       {std::string(kMaxCustomIdBytes + 1, 'x'), true, true},
       400,
       kErrorBadRequest},
      {"control character", kDefaultTitleId, {"a\nb", true, true}, 400, kErrorBadRequest},
  };
  for (const Case& c : cases) {
    // The title belongs to the client's settings and not to the request, so each row needs a
    // client of its own.
    ClientSettings s = settings_;
    s.title_id = c.title_id;
    Client client(s);
    LoginResult r = LoginNow(client, c.request);
    EXPECT_FALSE(r.ok) << c.name;
    // kRejected means the server did answer, so the status and the code are filled in as well.
    EXPECT_EQ(r.error, ErrorKind::kRejected) << c.name;
    EXPECT_EQ(r.http_status, c.status) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_FALSE(r.message.empty()) << c.name;
  }
  // Several of these requests asked for an account to be created, and none may have been.
  EXPECT_EQ(server_.Accounts().CountAccounts(kDefaultTitleId), 0);
}

TEST_F(BackendLogin, QuotesInACustomIdAreJustText) {
  Client client(settings_);
  const std::string tricky = "x'); DROP TABLE accounts; --";
  LoginResult made = LoginNow(client, {tricky, true, false});
  ASSERT_TRUE(made.ok) << made.message;
  // Creation is off here, so this succeeds only if the first login stored the id under exactly
  // this text.
  LoginResult found = LoginNow(client, {tricky, false, false});
  ASSERT_TRUE(found.ok) << found.message;
  EXPECT_EQ(found.player_id, made.player_id);
  EXPECT_EQ(server_.Accounts().CountAccounts(kDefaultTitleId), 1);
}

TEST_F(BackendLogin, TitleDataChangesReachTheNextLogin) {
  Client client(settings_);
  // A key with empty text is still delivered as a key, unlike one that is absent, which the second
  // half checks.
  server_.SetTitleData({{"PUBLISH", ""}});
  LoginResult r = LoginNow(client, {"p", true, true});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.title_data.at("PUBLISH"), "");
  server_.SetTitleData({});
  r = LoginNow(client, {"p", true, true});
  ASSERT_TRUE(r.ok);
  // Title data was asked for and there is none: the flag stays true although the map has no
  // entries.
  EXPECT_TRUE(r.has_title_data);
  EXPECT_EQ(r.title_data.count("PUBLISH"), 0u);
}

TEST_F(BackendLogin, TheSharedClientIsDrivenByTheFrameLoop) {
  ClientSettings s = settings_;
  // Configured before the first use of Shared() in this test, so that client talks to the
  // fixture's server.
  Client::Configure(s);
  LoginResult got;
  int calls = 0;
  Client::Shared().LoginWithCustomId({"shared", true, true}, [&](const LoginResult& r) {
    got = r;
    ++calls;
  });
  // Service() is never called here; running a frame has to deliver the answer.
  for (int i = 0; i < 2000 && calls == 0; ++i) {
    Client::Shared().WaitForAnswers(0.05f);
    Engine::Get().RunFrames(1, 0.02f);
  }
  ASSERT_EQ(calls, 1);
  EXPECT_TRUE(got.ok) << got.message;
  EXPECT_EQ(got.title_data.at("PUBLISH"), "1.3.0");
  EXPECT_EQ(Client::Shared().Settings().port, server_.Port());
}

TEST_F(BackendLogin, ABurstOfLoginsIsAnsweredInFull) {
  // Players starting the game together: many connections arrive before the first is accepted.
  constexpr int kClients = 64;
  std::vector<std::unique_ptr<Client>> clients;
  // Sized up front, so each callback can write to its own element without the vector ever moving.
  std::vector<LoginResult> results(kClients);
  // All clients exist before the first login is queued, which keeps the logins close together.
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(settings_));
  for (int i = 0; i < kClients; ++i) {
    clients[i]->LoginWithCustomId({"burst-" + std::to_string(i), true, true},
                                  [&results, i](const LoginResult& r) { results[i] = r; });
  }
  // Draining one client at a time doesn't hold up the others, whose requests are already under
  // way.
  for (auto& c : clients) Drain(*c);
  std::set<std::string> ids;
  for (const LoginResult& r : results) {
    EXPECT_TRUE(r.ok) << r.message;
    ids.insert(r.player_id);
  }
  // 64 different player ids show that no two logins ended up sharing an account.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(server_.Accounts().CountAccounts(kDefaultTitleId), kClients);
}

TEST(BackendServer, AccountsSurviveARestartOnTheSameDatabase) {
  fs::path dir = FreshDir("restart");
  ServerOptions options;
  options.database_path = (dir / "accounts.sqlite").string();
  std::string first_id;
  // Server and client live inside the loop body, so the first pair is gone before the second run
  // opens the same file. The first run creates the account and the second must find it, with the
  // same player id.
  for (int run = 0; run < 2; ++run) {
    Server server;
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;
    ClientSettings s;
    s.port = server.Port();
    Client client(s);
    LoginResult r = LoginNow(client, {"keeps", true, false});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.created, run == 0);
    if (run == 0) first_id = r.player_id;
    EXPECT_EQ(r.player_id, first_id);
  }
  fs::remove_all(dir);
}

TEST(BackendServer, RefusesAnUnusableDatabaseOrAddress) {
  fs::path dir = FreshDir("unusable");
  Server server;
  ServerOptions options;
  // SQLite can create a missing file but not a missing folder, so opening this path fails.
  options.database_path = (dir / "missing-folder" / "accounts.sqlite").string();
  std::string error;
  EXPECT_FALSE(server.Start(options, &error));
  EXPECT_NE(error.find("accounts.sqlite"), std::string::npos) << error;
  EXPECT_FALSE(server.Running());

  Server holder;
  ASSERT_TRUE(holder.Start({}, &error)) << error;
  // Drops the bad database path, leaving the taken port as the only reason to fail.
  options = {};
  options.port = holder.Port();  // taken
  // Emptied so that the text checked below can only come from this second attempt.
  error.clear();
  EXPECT_FALSE(server.Start(options, &error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

TEST(BackendServer, MalformedRequestsAreRefusedWithoutCreatingAccounts) {
  Server server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  // A plain HTTP client, because these bodies must reach the server exactly as written.
  httplib::Client http("127.0.0.1", server.Port());
  struct Case {
    std::string body;
    int status;
  };
  // The rows go from text that isn't JSON, through a missing field and wrong types, to an id
  // holding an escaped NUL. The last is 10 bytes over the size limit and gets 413 instead of 400.
  const std::vector<Case> cases = {
      {"not json", 400},
      {"[1, 2]", 400},
      {R"({"title_id": "zp-party"})", 400},
      {R"({"title_id": 5, "custom_id": "a", "create_account": true})", 400},
      {R"({"title_id": "zp-party", "custom_id": 7, "create_account": true})", 400},
      {R"({"title_id": "zp-party", "custom_id": "a", "create_account": "yes"})", 400},
      {R"({"title_id": "zp-party", "custom_id": "a", "create_account": true,
           "want_title_data": 1})",
       400},
      {R"({"title_id": "zp-party", "custom_id": "\u0000", "create_account": true})", 400},
      {std::string(kMaxRequestBytes + 10, ' '), 413},
  };
  for (const Case& c : cases) {
    auto res = http.Post(kLoginPath, c.body, "application/json");
    ASSERT_TRUE(res) << c.body.substr(0, 60);
    EXPECT_EQ(res->status, c.status) << c.body.substr(0, 60);
  }
  EXPECT_EQ(server.Accounts().CountAccounts(kDefaultTitleId), 0);
  // The server must still answer normally after all those refusals.
  auto health = http.Get(kHealthPath);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST(BackendClientFailure, ServerDownIsUnreachable) {
  // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
  // report.
  testing::LoopbackSocket closed(/*listening=*/false);
  ASSERT_NE(closed.port, 0);
  ClientSettings s;
  s.port = closed.port;
  Client client(s);
  LoginResult r = LoginNow(client, {"anyone", true, true});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ErrorKind::kUnreachable) << r.message;
  EXPECT_EQ(r.http_status, 0);
  EXPECT_FALSE(r.has_title_data);
}

TEST(BackendClientFailure, AServerThatNeverAnswersTimesOut) {
  // The system completes the TCP handshake for a listening socket by itself, so connecting works
  // and it is the wait for an answer that runs out. That is why the result is kTimeout and not
  // kUnreachable.
  testing::LoopbackSocket silent(/*listening=*/true);
  ASSERT_NE(silent.port, 0);
  ClientSettings s;
  s.port = silent.port;
  s.io_timeout_seconds = 0.3f;
  Client client(s);
  LoginResult r = LoginNow(client, {"anyone", true, true});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ErrorKind::kTimeout) << r.message;
}

TEST(BackendClientFailure, UnreadableAnswersAreMalformed) {
  struct Case {
    int status;
    std::string body;
    ErrorKind kind;
  };
  // With status 200 the body must be a usable login, or the answer is malformed. With 502 the
  // status alone decides, so an HTML page counts as a rejection.
  const std::vector<Case> cases = {
      {200, "<html>", ErrorKind::kMalformed},
      {200, "{}", ErrorKind::kMalformed},
      {200, R"({"player_id": ""})", ErrorKind::kMalformed},
      {200, R"({"player_id": 12})", ErrorKind::kMalformed},
      {200, R"({"player_id": "p", "title_data": "PUBLISH"})", ErrorKind::kMalformed},
      {502, "<html>bad gateway</html>", ErrorKind::kRejected},
  };
  for (const Case& c : cases) {
    LoginResult r = ParseLoginAnswer(c.status, c.body);
    EXPECT_FALSE(r.ok) << c.body;
    EXPECT_EQ(r.error, c.kind) << c.body;
    EXPECT_EQ(r.http_status, c.status) << c.body;
  }
  // Title data values that aren't text don't spoil the login: null is left out and the number 3
  // becomes "3".
  LoginResult r = ParseLoginAnswer(
      200, R"({"player_id": "p", "title_data": {"PUBLISH": null, "N": 3, "S": "x"}})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.title_data, (std::map<std::string, std::string>{{"N", "3"}, {"S", "x"}}));
}

TEST(BackendClientFailure, DestroyingTheClientDropsUndeliveredAnswers) {
  int calls = 0;
  {
    testing::LoopbackSocket closed(/*listening=*/false);
    ClientSettings s;
    s.port = closed.port;
    Client client(s);
    client.LoginWithCustomId({"x", true, true}, [&](const LoginResult&) { ++calls; });
    // Waits for the outcome without calling Service(), so it is still undelivered when the client
    // is destroyed at the end of the block.
    client.WaitForAnswers(30);
  }
  EXPECT_EQ(calls, 0);
}

TEST(BackendClientSettings, EndpointTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // A refused text must leave the settings at their defaults, host included: "h:0" may not set the
  // host to "h". 65535 is the highest port; 65536 would wrap to 0 in 16 bits.
  for (Case c :
       {Case{"example.org:8080", true, "example.org", 8080},
        Case{"10.0.0.2", true, "10.0.0.2", kDefaultPort}, Case{"h:65535", true, "h", 65535},
        Case{":80", false, "127.0.0.1", kDefaultPort}, Case{"h:", false, "127.0.0.1", kDefaultPort},
        Case{"h:0", false, "127.0.0.1", kDefaultPort},
        Case{"h:65536", false, "127.0.0.1", kDefaultPort},
        Case{"h:12x", false, "127.0.0.1", kDefaultPort},
        Case{"", false, "127.0.0.1", kDefaultPort}}) {
    ClientSettings s;
    EXPECT_EQ(ParseEndpoint(c.text, &s), c.ok) << c.text;
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
  }
}

TEST(TitleDataFile, ReadsTextsAndRefusesWhatIsNotAnObject) {
  fs::path dir = FreshDir("title");
  auto write = [&](const char* name, const char* text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  TitleData data;
  std::string error;
  ASSERT_TRUE(LoadTitleData(write("ok.json", R"({"PUBLISH": "1.2.0", "N": 4, "gone": null})"),
                            &data, &error))
      << error;
  EXPECT_EQ(data, (TitleData{{"PUBLISH", "1.2.0"}, {"N", "4"}}));
  // Two of these are valid JSON of the wrong kind, a list and a bare string; "{" doesn't parse at
  // all.
  for (const char* bad : {"[]", "{", "\"PUBLISH\""}) {
    // Starts as a copy with two entries, so clearing or partly filling it would show.
    TitleData kept = data;
    EXPECT_FALSE(LoadTitleData(write("bad.json", bad), &kept, &error)) << bad;
    EXPECT_EQ(kept, data) << "a refused file must leave the data alone";
  }
  EXPECT_FALSE(LoadTitleData((dir / "absent.json").string(), &data, &error));
  EXPECT_NE(error.find("absent.json"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zp::backend

// The signing step's own text work: the publisher's command run with the file wherever {}
// stands and nothing of the name read as shell text; credentials of a time-stamping URL
// never shown.
#include <gtest/gtest.h>

#include <string>

#include "tools/kit/media/run_program.h"
#include "tools/kit/media/signing.h"

namespace {

// Each command prints its arguments; with the file's name put where {} stands, the words
// must be exactly those, whatever the name holds.
TEST(SignCommand, TheFileWhereverBracesStandAndNeverParsed) {
  const std::string name = "/tmp/odd disc $(touch INJECTED) `id` 'q' \"d\" * \\ ;x/setup.exe";
  struct Case {
    const char* command;
    const char* words;  // printed as WORD| each, {} standing for the name
  };
  const Case cases[] = {
      {"printf '%s|' {}", "{}|"},
      {"printf '%s|' '{}'", "{}|"},
      {"printf '%s|' \"{}\"", "{}|"},
      {"printf '%s|' '--in={}'", "--in={}|"},
      {"printf '%s|' \"--in={}\"", "--in={}|"},
      {"printf '%s|' --in={}", "--in={}|"},
      {"printf '%s|' '--in={}' {}.sig \"x{}y\"", "--in={}|{}.sig|x{}y|"},
      {"printf '%s|' \"a '{}' b\"", "a '{}' b|"},
      {"printf '%s|' 'a \"{}\" b'", "a \"{}\" b|"},
      {"printf '%s|' \\'{}", "'{}|"},
      {"printf '%s|' 'a\\'{}", "a\\{}|"},
      {"printf '%s|' \"\\\"{}\\\"\"", "\"{}\"|"},
      {"f={}; printf '%s|' \"$f\"", "{}|"},
  };
  for (const Case& c : cases) {
    std::string expected = c.words;
    for (size_t at = 0; (at = expected.find("{}", at)) != std::string::npos; at += name.size())
      expected.replace(at, 2, name);
    const ProgramRun run = RunProgram({"/bin/sh", "-c", SignCommandScript(c.command), "sh", name}, 30);
    EXPECT_TRUE(run.Succeeded()) << c.command << ": " << run.err;
    EXPECT_EQ(run.out, expected) << c.command << " ran as " << SignCommandScript(c.command);
  }
}

TEST(SigningUrl, RedactsTheUserInfoOnly) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@tsa.example/path?q=1", "https://***@tsa.example/path?q=1"},
      {"http://token@tsa.example", "http://***@tsa.example"},
      {"HTTP://a:b@c:8080/", "HTTP://***@c:8080/"},
      {"http://tsa.example/user@x", "http://tsa.example/user@x"},  // an @ in the path is no user
      {"http://tsa.example", "http://tsa.example"},
      {"http://u:p@ss@host/", "http://***@host/"},  // the last @ of the authority ends it
  };
  for (const Case& c : cases) EXPECT_EQ(RedactedUrl(c.url), c.shown) << c.url;
}

TEST(SigningUrl, TakesCredentialsOutOfWhatAnotherProgramSaid) {
  const std::string url = "https://us%40er:s%3Acret-42@tsa.example/";
  EXPECT_EQ(WithoutCredentials("Failed to get data from https://us%40er:s%3Acret-42@tsa.example/", url),
            "Failed to get data from https://***@tsa.example/");
  EXPECT_EQ(WithoutCredentials("login us@er:s:cret-42 refused", url), "login *** refused");
  // The password alone, in either spelling: nothing of the text is kept.
  EXPECT_EQ(WithoutCredentials("password s:cret-42 refused", url), "");
  EXPECT_EQ(WithoutCredentials("password s%3Acret-42 refused", url), "");
  EXPECT_EQ(WithoutCredentials("Connection refused", url), "Connection refused");
  EXPECT_EQ(WithoutCredentials("from http://tsa.example/", "http://tsa.example/"), "from http://tsa.example/");
}

TEST(SigningUrl, SchemeInAnyCase) {
  Signing signing;
  signing.pkcs12 = "key.p12";
  for (const char* good : {"http://tsa.example", "HTTP://tsa.example", "Https://u:p@tsa.example/"}) {
    signing.timestampUrl = good;
    EXPECT_FALSE(CheckSigningText(signing).has_value()) << good;
  }
  for (const char* bad : {"ftp://tsa.example", "httpx://tsa.example", "tsa.example", "http:/tsa"}) {
    signing.timestampUrl = bad;
    EXPECT_TRUE(CheckSigningText(signing).has_value()) << bad;
  }
}

}  // namespace

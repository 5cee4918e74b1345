// The signing step's own text work: credentials of a time-stamping URL never shown.
#include <gtest/gtest.h>

#include <string>

#include "tools/kit/media/signing.h"

namespace {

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

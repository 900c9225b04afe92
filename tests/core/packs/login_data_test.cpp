#include "core/packs/login_data.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

TEST(LoginData, NamesAreLowerCasedInFullFirst) {
    // "TO\u212AEN": the Kelvin sign lower-cases to an ASCII k, so only a full mapping sees "token".
    for (std::string name : {"online.json", "Online.JSON", "MyAccounts", "tokens.txt", "SESSION", "credentials.enc",
                             "client_secret", "PASSWORD.txt", "TO\u212AEN"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_login_data(name));
    }
    for (std::string name : {"options.txt", "servers.dat", "online.json.bak", "config", "", "\xff"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_login_data(name));
    }
}

}  // namespace
}  // namespace corvanel

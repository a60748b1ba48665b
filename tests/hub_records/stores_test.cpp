#include <gtest/gtest.h>

#include <string>

#include "hub/records/stores.hpp"

namespace brisel::hub {
namespace {

constexpr std::string_view kUsers = "/h/hub-users.toml";
constexpr std::string_view kDevices = "/h/hub-devices.toml";

Device device(std::string id) {
  return Device{std::move(id), "ann", std::string(64, 'a'), std::string(32, 'b'), DeviceVia::password,
                "phone \"x\"", 1700000000, "10.0.0.2"};
}

TEST(Stores, UserFileLayoutAndRoundTrip) {
  EXPECT_EQ(write_user_store({}), "users = []\n");
  UserStore s{{{"ann", "$argon2id$v=19$x", UserRole::full, std::string(32, 'c')}, {"bob", "", UserRole::view_only, ""}}};
  const std::string text = write_user_store(s);
  EXPECT_EQ(text,
            "[[users]]\nusername = \"ann\"\npassword_hash = \"$argon2id$v=19$x\"\nrole = \"full\"\nid = \"" +
                std::string(32, 'c') +
                "\"\n\n[[users]]\nusername = \"bob\"\npassword_hash = \"\"\nrole = \"view_only\"\n");
  auto back = read_user_store(text, kUsers);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  auto empty = read_user_store("users = []\n", kUsers);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->users.empty());
}

TEST(Stores, DeviceFileRoundTripAndLimits) {
  EXPECT_EQ(*write_device_store({}), "devices = []\n");
  DeviceStore s{{device("d1"), device("d2")}};
  s.devices[1].via = DeviceVia::request;
  s.devices[1].created = 0;
  auto text = write_device_store(s);
  ASSERT_TRUE(text);
  auto back = read_device_store(*text, kDevices);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  s.devices[0].created = 9223372036854775808ull;
  EXPECT_FALSE(write_device_store(s));
  s.devices[0].created = 9223372036854775807ull;
  EXPECT_TRUE(write_device_store(s));
}

TEST(Stores, ReadingRules) {
  const std::string dev =
      "id = \"d\"\nuser = \"u\"\nsecret = \"s\"\nstamp = \"t\"\nvia = \"password\"\nname = \"n\"\nfrom = \"f\"\n";
  struct Case {
    std::string text;
    bool users;  // else devices
    std::string want;  // "ok" or the refusal
  };
  const Case cases[] = {
      {"note = 5\n", true, "ok"},
      {"users = [[\"a\", \"h\", \"full\"]]\n", true, "ok"},
      {"users = [{username = \"a\", password_hash = \"\", role = \"full\", extra = 1}]\n", true, "ok"},
      {"users = [[\"a\", \"h\"]]\n", true, "/h/hub-users.toml does not parse at line 1, column 10"},
      {"[[users]]\nusername = \"a\"\npassword_hash = \"\"\nrole = \"Full\"\n", true,
       "/h/hub-users.toml does not parse at line 1, column 1"},
      {"[[users]]\nusername = \"a\"\npassword_hash = \"\"\nrole = {full = {}}\n", true,
       "/h/hub-users.toml does not parse at line 1, column 1"},
      {"users = 3\n", true, "/h/hub-users.toml does not parse at line 1, column 9"},
      {"users = [", true, "/h/hub-users.toml does not parse at line 1, column 10"},
      {"[[devices]]\n" + dev + "created = 0\n", false, "ok"},
      {"[[devices]]\n" + dev + "created = -1\n", false, "/h/hub-devices.toml does not parse at line 1, column 1"},
      {"[[devices]]\n" + dev + "created = 1.5\n", false, "/h/hub-devices.toml does not parse at line 1, column 1"},
      {"[[devices]]\n" + dev + "created = \"17\"\n", false, "/h/hub-devices.toml does not parse at line 1, column 1"},
      {"[[devices]]\n" + dev.substr(0, dev.find("from")) + "created = 1\n", false,
       "/h/hub-devices.toml does not parse at line 1, column 1"},
  };
  for (const auto& c : cases) {
    std::string got;
    if (c.users) {
      auto r = read_user_store(c.text, kUsers);
      got = r ? "ok" : r.error();
    } else {
      auto r = read_device_store(c.text, kDevices);
      got = r ? "ok" : r.error();
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
  // An unknown way in reads as unrecognized and is written back so.
  auto odd = read_device_store("[[devices]]\n" + dev + "created = 1\n" + "", kDevices);
  ASSERT_TRUE(odd);
  auto other = read_device_store("devices = [{id = \"d\", user = \"u\", secret = \"s\", stamp = \"t\", via = \"qr\", "
                                 "name = \"n\", created = 1, from = \"f\"}]\n",
                                 kDevices);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->devices[0].via, DeviceVia::unrecognized);
  EXPECT_NE(write_device_store(*other)->find("via = \"unrecognized\""), std::string::npos);
  // Inline and standard tables read the same.
  EXPECT_EQ(*odd, *read_device_store("devices = [{id = \"d\", user = \"u\", secret = \"s\", stamp = \"t\", "
                                     "via = \"password\", name = \"n\", created = 1, from = \"f\"}]\n",
                                     kDevices));
}

TEST(Stores, Registry) {
  EXPECT_EQ(*write_registry({}), "clients = []\n");
  RegistryFile r{{}, {{"rn-abc123", "runner-1"}}, {{"runner-2", 42}}};
  auto text = write_registry(r);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "clients = []\n\n[[bus_runners]]\nrn = \"rn-abc123\"\nid = \"runner-1\"\n\n[[bus_approved]]\nid = "
            "\"runner-2\"\nat_ms = 42\n");
  auto back = read_registry(*text, "/h/hub-registry.toml");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);
  auto swapped = read_registry("[[bus_runners]]\nid = \"runner-1\"\nrn = \"rn-abc123\"\n", "/h/hub-registry.toml");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->bus_runners, r.bus_runners);
  EXPECT_EQ(read_registry("bus_approved = [{id = \"x\", at_ms = -5}]\n", "/r").error(),
            "/r does not parse at line 1, column 17");
}

}  // namespace
}  // namespace brisel::hub

// Compares the declarations with a data file of the wire names as the
// documented formats list them, so that a renamed or reordered member, op or
// event word shows up as a failing line.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hub/records/control_event.hpp"
#include "protocol/replies.hpp"
#include "protocol/request.hpp"

namespace brisel::hub {
namespace {

using Names = std::vector<std::string>;

template <class A>
Names tags() {
  return Names(wire::Declared<A>::tags.begin(), wire::Declared<A>::tags.end());
}
template <class E>
Names texts() {
  return Names(wire::Declared<E>::texts.begin(), wire::Declared<E>::texts.end());
}
template <class S>
Names members() {
  Names out;
  wire::apply_fields([&](const auto&... f) { (out.emplace_back(f.name), ...); }, wire::Declared<S>::members);
  return out;
}
// "V.tag" for every alternative of a tagged variant.
template <class V>
void add_variant_members(std::map<std::string, std::function<Names()>>& to, std::string_view type) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((to[std::string(type) + "." + std::string(wire::Declared<V>::tags[I])] =
          &members<std::variant_alternative_t<I, V>>),
     ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

std::map<std::string, std::function<Names()>> declared() {
  std::map<std::string, std::function<Names()>> d;
  d["tags Request"] = &tags<protocol::Request>;
  d["tags Reply"] = &tags<protocol::Reply>;
  d["tags ControlHello"] = &tags<ControlHello>;
  d["tags ControlEvent"] = &tags<ControlEvent>;
  d["tags DepotRefusal"] = &tags<protocol::DepotRefusal>;
  d["tags DropRefusal"] = &tags<protocol::DropRefusal>;
  d["texts DepotReason"] = &texts<DepotReason>;
  d["members RunnerListing"] = &members<RunnerListing>;
  d["members PairingRequestListing"] = &members<PairingRequestListing>;
  d["members MoveProgress"] = &members<MoveProgress>;
  d["members DepotProgress"] = &members<DepotProgress>;
  d["members DepotStoredListing"] = &members<DepotStoredListing>;
  d["members DeviceListing"] = &members<DeviceListing>;
  d["members SessionInfo"] = &members<protocol::SessionInfo>;
  d["members RecentInfo"] = &members<protocol::RecentInfo>;
  d["tags MoveRefusal"] = &tags<protocol::MoveRefusal>;
  d["texts MoveState"] = &texts<protocol::MoveState>;
  d["tags MoveWarning"] = &tags<protocol::MoveWarning>;
  d["members DropLoss"] = &members<protocol::DropLoss>;
  d["texts MoveRejection"] = &texts<MoveRejection>;
  d["texts MoveOutcome"] = &texts<MoveOutcome>;
  d["texts DropChance"] = &texts<DropChance>;
  d["texts DropRejection"] = &texts<DropRejection>;
  d["texts MovePhase"] = &texts<MovePhase>;
  d["members AgentConnect"] = &members<protocol::AgentConnect>;
  d["members AgentConsent"] = &members<protocol::AgentConsent>;
  d["members BusRules"] = &members<protocol::BusRules>;
  d["members BusGates"] = &members<protocol::BusGates>;
  d["members BusRule"] = &members<protocol::BusRule>;
  d["tags BusRuleOrigin"] = &tags<protocol::BusRuleOrigin>;
  d["texts RuleAction"] = &texts<protocol::RuleAction>;
  d["texts RuleScope"] = &texts<protocol::RuleScope>;
  d["texts Level"] = &texts<protocol::Level>;
  std::map<std::string, std::function<Names()>> variants;
  add_variant_members<ControlHello>(variants, "members ControlHello");
  add_variant_members<ControlEvent>(variants, "members ControlEvent");
  add_variant_members<protocol::MoveRefusal>(variants, "members MoveRefusal");
  add_variant_members<protocol::DropRefusal>(variants, "members DropRefusal");
  add_variant_members<protocol::BusRuleOrigin>(variants, "members BusRuleOrigin");
  d.merge(variants);
  return d;
}

TEST(DeclarationAudit, EveryListedNameMatchesTheDeclarations) {
  std::ifstream in(BRISEL_DECLARATIONS_FILE);
  ASSERT_TRUE(in) << BRISEL_DECLARATIONS_FILE;
  const auto decl = declared();
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string key = line.substr(0, colon);
    Names want;
    std::istringstream words(line.substr(colon + 1));
    for (std::string w; words >> w;) want.push_back(w);
    auto it = decl.find(key);
    ASSERT_NE(it, decl.end()) << "no declaration for " << key;
    EXPECT_EQ(it->second(), want) << key;
    ++checked;
  }
  // Op tables, the event and operation bodies and the listing rows.
  EXPECT_GE(checked, 80);
}

}  // namespace
}  // namespace brisel::hub

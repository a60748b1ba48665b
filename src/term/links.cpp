#include "term/links.hpp"

namespace brisel::term {

std::optional<std::uint16_t> LinkTable::insert(std::string_view params, std::string_view uri) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = Link{std::string(params), std::string(uri)};
      return static_cast<std::uint16_t>(i + 1);
    }
  }
  if (slots_.size() >= kMaxSlots) return std::nullopt;
  slots_.push_back(Link{std::string(params), std::string(uri)});
  return static_cast<std::uint16_t>(slots_.size());
}

std::uint16_t LinkTable::find(std::string_view params, std::string_view uri) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] && slots_[i]->params == params && slots_[i]->uri == uri)
      return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

const Link* LinkTable::get(std::uint16_t number) const {
  if (number == 0 || number > slots_.size()) return nullptr;
  const auto& s = slots_[number - 1];
  return s ? &*s : nullptr;
}

void LinkTable::free(std::uint16_t number) {
  if (number == 0 || number > slots_.size()) return;
  slots_[number - 1].reset();
}

bool LinkTable::full() const {
  if (slots_.size() < kMaxSlots) return false;
  for (const auto& s : slots_)
    if (!s) return false;
  return true;
}

void LinkTable::write_diff(std::string& out, std::uint16_t prev_link, std::uint16_t new_link) const {
  const Link* a = get(prev_link);
  const Link* b = get(new_link);
  if (!a && !b) return;
  if (a && b && a->params == b->params && a->uri == b->uri) return;
  out += "\033]8;";
  if (b) {
    out += b->params;
    out += ';';
    out += b->uri;
  } else {
    out += ';';
  }
  out += "\033\\";
}

}  // namespace brisel::term

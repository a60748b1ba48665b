#pragma once
// The buffered value: one JSON text held as a flat tape of nodes in text
// order. Objects keep every member, repeats included, in the order the text
// gave them; numbers keep the kind they were written as (unsigned, negative
// integer or float), which the record readers need to tell their errors apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::wire {

enum class Kind : std::uint8_t { null, boolean, uinteger, sinteger, floating, string, list, map };

// Arrays and objects may nest this deep, the outermost counted as the first.
inline constexpr std::size_t kMaxDepth = 127;

struct Node {
  Kind kind = Kind::null;
  bool b = false;
  std::uint32_t len = 0;   // string: bytes; list: elements; map: members
  std::uint32_t next = 0;  // list/map: index after the whole container; string: offset in the pool
  union {
    std::uint64_t u = 0;
    std::int64_t i;
    double d;
  };
};

class Document;

// A cheap handle on one value inside a Document.
class ValueRef {
 public:
  ValueRef() = default;
  ValueRef(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  Kind kind() const;
  bool as_bool() const;
  std::uint64_t as_uint() const;
  std::int64_t as_sint() const;
  double as_float() const;
  std::string_view as_string() const;
  // Elements of a list, members of a map.
  std::uint32_t size() const;

  // Index of the node after this value (its next sibling).
  std::uint32_t end() const;
  std::uint32_t index() const { return index_; }
  const Document* doc() const { return doc_; }

  // A list's elements in order.
  class ListIter;
  ListIter list_begin() const;

  // A map's members in text order, repeats included.
  class MapIter;
  MapIter map_begin() const;

 private:
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  Document() = default;
  // Gives its buffers to the next Document this thread parses into, so that
  // reading one frame after another does not allocate.
  ~Document();
  Document(const Document&) = default;
  Document& operator=(const Document&) = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view text(const Node& n) const { return {pool_.data() + n.next, n.len}; }
  ValueRef root() const { return ValueRef(this, 0); }
  bool empty() const { return nodes_.empty(); }
  void clear() {
    nodes_.clear();
    pool_.clear();
  }

 private:
  friend struct Builder;
  friend Status<> parse(std::string_view text, Document& doc);
  std::vector<Node> nodes_;
  std::string pool_;
};

inline Kind ValueRef::kind() const { return doc_->node(index_).kind; }
inline bool ValueRef::as_bool() const { return doc_->node(index_).b; }
inline std::uint64_t ValueRef::as_uint() const { return doc_->node(index_).u; }
inline std::int64_t ValueRef::as_sint() const { return doc_->node(index_).i; }
inline double ValueRef::as_float() const { return doc_->node(index_).d; }
inline std::string_view ValueRef::as_string() const { return doc_->text(doc_->node(index_)); }
inline std::uint32_t ValueRef::size() const { return doc_->node(index_).len; }
inline std::uint32_t ValueRef::end() const {
  const Node& n = doc_->node(index_);
  return (n.kind == Kind::list || n.kind == Kind::map) ? n.next : index_ + 1;
}

class ValueRef::ListIter {
 public:
  ListIter(const Document* d, std::uint32_t i, std::uint32_t left) : doc_(d), i_(i), left_(left) {}
  bool done() const { return left_ == 0; }
  std::uint32_t left() const { return left_; }
  ValueRef value() const { return ValueRef(doc_, i_); }
  void advance() {
    i_ = ValueRef(doc_, i_).end();
    --left_;
  }

 private:
  const Document* doc_;
  std::uint32_t i_;
  std::uint32_t left_;
};

class ValueRef::MapIter {
 public:
  MapIter(const Document* d, std::uint32_t i, std::uint32_t left) : doc_(d), i_(i), left_(left) {}
  bool done() const { return left_ == 0; }
  std::string_view name() const { return doc_->text(doc_->node(i_)); }
  ValueRef value() const { return ValueRef(doc_, i_ + 1); }
  void advance() {
    i_ = ValueRef(doc_, i_ + 1).end();
    --left_;
  }

 private:
  const Document* doc_;
  std::uint32_t i_;
  std::uint32_t left_;
};

inline ValueRef::ListIter ValueRef::list_begin() const { return ListIter(doc_, index_ + 1, size()); }
inline ValueRef::MapIter ValueRef::map_begin() const { return MapIter(doc_, index_ + 1, size()); }

// Parses one JSON text (whitespace around it allowed, nothing else) into
// `doc`, replacing what it held. Invalid UTF-8, nesting deeper than kMaxDepth
// and numbers out of double range do not parse. The error text is for logs
// only; no peer sees it.
Status<> parse(std::string_view text, Document& doc);

// The parsed-whole object form: a map's members sorted by name (byte order),
// each name once with the last value the text gave it.
using Members = std::vector<std::pair<std::string_view, ValueRef>>;
Members sorted_members(ValueRef map);

}  // namespace brisel::wire

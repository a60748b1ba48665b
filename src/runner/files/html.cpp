#include "runner/files/html.hpp"

#include <gumbo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <unordered_set>

#include "config_common/digest.hpp"
#include "config_common/unicode_text.hpp"
#include "runner/files/asset.hpp"

namespace brisel::runner::html {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Every block the parser takes, freed at once when the parse is dropped: a
// deep tree is never walked by a recursive free.
struct Arena {
  std::unordered_set<void*> live;
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* p : live) std::free(p);
  }
};

void* arena_alloc(void* ud, size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) std::abort();  // the parser has no way to report a failed allocation
  static_cast<Arena*>(ud)->live.insert(p);
  return p;
}

void arena_free(void* ud, void* p) {
  if (!p) return;
  static_cast<Arena*>(ud)->live.erase(p);
  std::free(p);
}

class Parsed {
 public:
  explicit Parsed(std::string_view text) {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = arena_alloc;
    o.deallocator = arena_free;
    o.userdata = &arena_;
    o.fragment_context = GUMBO_TAG_DIV;
    o.fragment_namespace = GUMBO_NAMESPACE_HTML;
    o.max_errors = 0;  // parse errors change nothing of the tree; keep none
    out_ = gumbo_parse_with_options(&o, text.data(), text.size());
  }
  // The fragment's root: the parser's html element.
  const GumboNode* root() const { return out_ ? out_->root : nullptr; }

 private:
  Arena arena_;
  GumboOutput* out_ = nullptr;
};

bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

const GumboVector& children_of(const GumboNode* n) {
  static const GumboVector none{nullptr, 0, 0};
  if (is_element(n)) return n->v.element.children;
  if (n->type == GUMBO_NODE_DOCUMENT) return n->v.document.children;
  return none;
}

std::size_t tree_depth(const GumboNode* root) {
  if (!root) return 0;
  std::size_t deepest = 0;
  std::vector<std::pair<const GumboNode*, std::size_t>> stack;
  const auto& top = children_of(root);
  for (unsigned i = 0; i < top.length; ++i) stack.emplace_back(static_cast<const GumboNode*>(top.data[i]), 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (!is_element(n)) continue;
    deepest = std::max(deepest, d);
    if (deepest > kMaxDepth) return kMaxDepth + 1;
    const auto& kids = children_of(n);
    for (unsigned i = 0; i < kids.length; ++i) stack.emplace_back(static_cast<const GumboNode*>(kids.data[i]), d + 1);
  }
  return deepest;
}

// A quick nesting estimate from the tags alone, so that a document of
// thousands of unclosed elements is refused before the parser, whose work
// grows with the depth of its open elements, sees it. The parser's own tree
// decides everything below the refusal line.
inline constexpr std::size_t kQuickRefusal = 2 * kMaxDepth;

bool name_char(char c) { return c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ' && c != '/' && c != '>'; }

std::size_t quick_depth(std::string_view s) {
  static const std::set<std::string_view> kNoContent{"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                     "link", "meta", "param", "source", "track", "wbr", "basefont",
                                                     "bgsound", "frame", "keygen"};
  static const std::set<std::string_view> kRaw{"script", "style", "textarea", "title", "xmp", "iframe",
                                               "noembed", "noframes", "noscript"};
  static const std::set<std::string_view> kClosesP{
      "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
      "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
      "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "ul", "li",
      "dd", "dt"};
  static const std::map<std::string_view, std::vector<std::string_view>> kSelfClosing{
      {"li", {"li"}}, {"dd", {"dd", "dt"}}, {"dt", {"dd", "dt"}}, {"tr", {"tr", "td", "th"}},
      {"td", {"td", "th"}}, {"th", {"td", "th"}}, {"option", {"option"}}, {"a", {"a"}}};
  std::vector<std::string> stack;
  std::size_t deepest = 0;
  auto pop_to = [&](const std::vector<std::string_view>& names) {
    for (std::size_t k = stack.size(); k-- > 0;) {
      if (std::find(names.begin(), names.end(), stack[k]) != names.end()) {
        stack.resize(k);
        return;
      }
    }
  };
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    auto rest = s.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      auto e = s.find("-->", i + 4);
      if (e == std::string_view::npos) break;
      i = e + 3;
      continue;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
      auto e = s.find('>', i);
      if (e == std::string_view::npos) break;
      i = e + 1;
      continue;
    }
    bool end = rest.size() > 1 && rest[1] == '/';
    std::size_t at = i + (end ? 2 : 1);
    if (at >= s.size() || !std::isalpha(static_cast<unsigned char>(s[at]))) {
      ++i;
      continue;
    }
    std::size_t k = at;
    while (k < s.size() && name_char(s[k])) ++k;
    std::string name = ascii_lower(s.substr(at, k - at));
    // The tag's end, past quoted attribute values.
    char quote = 0;
    while (k < s.size() && (quote || s[k] != '>')) {
      if (quote && s[k] == quote) quote = 0;
      else if (!quote && (s[k] == '"' || s[k] == '\'') && k > 0 && s[k - 1] == '=') quote = s[k];
      ++k;
    }
    i = k + 1;
    if (end) {
      pop_to({name});
      continue;
    }
    if (kClosesP.count(name)) pop_to({"p"});
    if (auto it = kSelfClosing.find(name); it != kSelfClosing.end()) pop_to(it->second);
    if (kNoContent.count(name)) continue;
    if (kRaw.count(name)) {
      auto close = s.find("</" + name, i);
      i = close == std::string_view::npos ? s.size() : close;
      continue;
    }
    stack.push_back(std::move(name));
    deepest = std::max(deepest, stack.size());
    if (deepest > kQuickRefusal) return deepest;
  }
  return deepest;
}

std::string tag_name(const GumboNode* n) {
  const auto& e = n->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  if (!piece.data || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  std::string out(piece.data, piece.length);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const std::set<std::string_view> kAllowed{
    "a",      "abbr",   "address", "article", "aside",   "b",      "bdi",    "bdo",    "blockquote", "br",
    "caption", "center", "cite",   "code",    "col",     "colgroup", "data", "dd",     "del",    "details",
    "dfn",    "div",    "dl",      "dt",      "em",      "figcaption", "figure", "footer", "h1", "h2",
    "h3",     "h4",     "h5",      "h6",      "header",  "hgroup", "hr",     "i",      "img",    "ins",
    "kbd",    "li",     "main",    "mark",    "nav",     "ol",     "p",      "pre",    "q",      "rp",
    "rt",     "ruby",   "s",       "samp",    "section", "small",  "span",   "strike", "strong", "sub",
    "summary", "sup",   "table",   "tbody",   "td",      "tfoot",  "th",     "thead",  "time",   "tr",
    "tt",     "u",      "ul",      "var",     "wbr"};
const std::set<std::string_view> kRemovedWithContent{
    "script", "style", "template", "noscript", "iframe", "object", "embed", "applet", "svg", "math", "textarea",
    "select", "button", "title", "audio", "video", "canvas", "frame", "frameset", "noembed", "noframes"};
const std::set<std::string_view> kVoid{"br", "col", "hr", "img", "wbr"};
const std::set<std::string_view> kGlobalAttrs{"title", "lang", "dir", "id", "class", "style"};
const std::map<std::string_view, std::set<std::string_view>> kElementAttrs{
    {"a", {"href", "name"}},
    {"img", {"src", "alt", "width", "height"}},
    {"td", {"colspan", "rowspan", "headers", "align", "valign"}},
    {"th", {"colspan", "rowspan", "headers", "scope", "align", "valign", "abbr"}},
    {"col", {"span", "width"}},
    {"colgroup", {"span", "width"}},
    {"ol", {"start", "reversed", "type"}},
    {"li", {"value"}},
    {"time", {"datetime"}},
    {"data", {"value"}},
    {"details", {"open"}},
    {"table", {"summary", "border"}},
};
const std::set<std::string_view> kUrlAttrsDropped{
    "src",     "href",    "data",    "ping",     "cite",    "icon",    "action",   "poster",   "usemap",   "srcset",
    "lowsrc",  "dynsrc",  "archive", "classid",  "profile", "longdesc", "codebase", "manifest", "xlink:href",
    "formaction", "background"};

// Whether a URL value is relative, or absolute with the data scheme, as the
// URL Standard's parser would tell them apart; other absolute URLs are not.
enum class UrlKind { Relative, Data, Other };
UrlKind url_kind(std::string_view v) {
  std::string s;
  auto t = trim_url_spaces(v);
  for (char c : t)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return UrlKind::Relative;
  std::size_t i = 1;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  if (i >= s.size() || s[i] != ':') return UrlKind::Relative;
  std::string scheme;
  for (std::size_t k = 0; k < i; ++k) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
  return scheme == "data" ? UrlKind::Data : UrlKind::Other;
}

struct Resolved {
  std::string path;
  std::shared_ptr<const std::string> uri;
};

struct RenderState {
  std::optional<PictureContext> ctx;
  std::map<std::string, std::optional<Resolved>> refs;
  std::uint64_t budget = 0;
  std::uint64_t pictures = 0;
  std::uint64_t inlined = 0;
};

std::optional<std::string> data_picture(RenderState& st, std::string_view v) {
  auto rest = v.substr(5);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto header = rest.substr(0, comma);
  std::uint64_t n = rest.size() - comma - 1;
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (true) {
    auto j = header.find(';', i);
    pieces.push_back(header.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  auto type = ascii_lower(config_common::text::trim_white_space(pieces[0]));
  std::uint64_t size = n;
  for (std::size_t k = 1; k < pieces.size(); ++k)
    if (ascii_lower(config_common::text::trim_white_space(pieces[k])) == "base64") size = (n / 4) * 3;
  static const std::set<std::string_view> kTypes{"image/png", "image/gif", "image/jpeg", "image/webp",
                                                 "image/svg+xml"};
  if (!kTypes.count(type) || size > asset::kLargestPicture) return std::nullopt;
  ++st.pictures;
  return std::string(v);
}

std::optional<Resolved> resolve_file_picture(RenderState& st, const std::string& ref) {
  if (!st.ctx) return std::nullopt;
  auto roots = st.ctx->roots ? st.ctx->roots() : std::nullopt;
  auto pic = asset::resolve_picture(st.ctx->document, roots, ref);
  if (!pic) return std::nullopt;
  struct stat sb {};
  if (::fstat(pic->file.fd(), &sb) != 0) return std::nullopt;
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size > asset::kLargestPicture) return std::nullopt;
  if ((size + 2) / 3 * 4 + kUriHead > st.budget) return std::nullopt;
  browse::FileId id{sb.st_dev, sb.st_ino};
  std::int64_t mtime = static_cast<std::int64_t>(sb.st_mtim.tv_sec) * 1'000'000'000 + sb.st_mtim.tv_nsec;
  auto& cache = st.ctx->cache;
  if (auto it = cache.find(pic->path); it != cache.end()) {
    const auto& c = it->second;
    if (c.identity == std::optional<browse::FileId>(id) && c.size == size && c.modified_ns && *c.modified_ns == mtime)
      return Resolved{pic->path, c.uri};
  }
  std::string bytes(size + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto r = ::read(pic->file.fd(), bytes.data() + got, bytes.size() - got);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > size) return std::nullopt;  // grew while it was read
  bytes.resize(got);
  auto type = asset::picture_type(pic->path, bytes);
  if (!type) return std::nullopt;
  auto uri = std::make_shared<const std::string>("data:" + *type + ";base64," + config_common::digest::base64(bytes));
  cache[pic->path] = CachedPicture{id, size, mtime, uri};
  return Resolved{pic->path, uri};
}

std::optional<std::string> inline_picture(RenderState& st, std::string_view value) {
  if (st.pictures >= kPicturesPerPass) return std::nullopt;
  auto v = trim_url_spaces(value);
  if (v.size() >= 5 && ascii_lower(v.substr(0, 5)) == "data:") return data_picture(st, v);
  if (v.empty() || v[0] == '/' || v[0] == '\\') return std::nullopt;
  auto r = v.substr(0, v.find_first_of("?#"));
  if (r.empty()) return std::nullopt;
  auto decoded = asset::percent_decode(r);
  if (!config_common::text::valid_utf8(decoded)) return std::nullopt;
  auto it = st.refs.find(decoded);
  if (it == st.refs.end()) it = st.refs.emplace(decoded, resolve_file_picture(st, decoded)).first;
  if (!it->second) return std::nullopt;
  const auto& uri = *it->second->uri;
  if (st.budget < uri.size()) return std::nullopt;
  st.budget -= uri.size();
  ++st.pictures;
  st.inlined += uri.size();
  return uri;
}

// The final word on an attribute that passed the allow-lists: none drops it.
std::optional<std::string> filter_attribute(RenderState& st, std::string_view element, std::string_view attr,
                                            std::string_view value) {
  if (element == "img" && attr == "src") return inline_picture(st, value);
  if (element == "a" && attr == "href") {
    auto t = trim_url_spaces(value);
    if (!t.empty() && t[0] == '#') return std::string(t);
    return std::nullopt;
  }
  if (kUrlAttrsDropped.count(attr)) return std::nullopt;
  if (attr == "style") return style_is_safe(value) ? std::optional<std::string>(value) : std::nullopt;
  return std::string(value);
}

void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') out += "&amp;";
    else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (attribute && c == '"') out += "&quot;";
    else if (!attribute && c == '<') out += "&lt;";
    else if (!attribute && c == '>') out += "&gt;";
    else out += c;
  }
}

void emit_children(const GumboNode* n, std::string& out, RenderState& st);

void emit(const GumboNode* n, std::string& out, RenderState& st) {
  switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: escape_into(out, n->v.text.text, false); return;
    case GUMBO_NODE_COMMENT:
    case GUMBO_NODE_DOCUMENT: return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: break;
  }
  if (n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return;  // svg and math, with all inside
  auto name = tag_name(n);
  if (kRemovedWithContent.count(name)) return;
  if (!kAllowed.count(name)) {
    emit_children(n, out, st);
    return;
  }
  out += '<';
  out += name;
  auto per = kElementAttrs.find(name);
  const auto& attrs = n->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    std::string_view an = a->name;
    if (!kGlobalAttrs.count(an) && (per == kElementAttrs.end() || !per->second.count(an))) continue;
    if ((name == "a" && an == "href") || (name == "img" && an == "src")) {
      if (url_kind(a->value) == UrlKind::Other) continue;
    }
    auto kept = filter_attribute(st, name, an, a->value);
    if (!kept) continue;
    out += ' ';
    out += an;
    out += "=\"";
    escape_into(out, *kept, true);
    out += '"';
  }
  out += '>';
  if (kVoid.count(name)) return;
  emit_children(n, out, st);
  out += "</";
  out += name;
  out += '>';
}

void emit_children(const GumboNode* n, std::string& out, RenderState& st) {
  const auto& kids = children_of(n);
  for (unsigned i = 0; i < kids.length; ++i) emit(static_cast<const GumboNode*>(kids.data[i]), out, st);
}

std::string render(const Parsed& parsed, RenderState& st) {
  std::string out;
  if (parsed.root()) emit_children(parsed.root(), out, st);
  return out;
}

}  // namespace

std::string_view trim_url_spaces(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

bool style_is_safe(std::string_view value) {
  if (value.find('\\') != std::string_view::npos) return false;
  auto low = ascii_lower(value);
  for (std::string_view bad : {"@import", "@font-face", "@namespace", "url(", "image(", "image-set(", "cross-fade(",
                               "element(", "src(", "expression(", "binding", "behavior"})
    if (low.find(bad) != std::string::npos) return false;
  return true;
}

std::size_t measure_depth(std::string_view text) {
  if (quick_depth(text) > kQuickRefusal) return kMaxDepth + 1;
  Parsed parsed(text);
  return tree_depth(parsed.root());
}

std::optional<std::string> sanitize_document(std::string_view text, std::optional<PictureContext>& pictures) {
  if (quick_depth(text) > kQuickRefusal) return std::nullopt;
  Parsed parsed(text);
  if (tree_depth(parsed.root()) > kMaxDepth) return std::nullopt;
  RenderState first;
  first.ctx = std::exchange(pictures, std::nullopt);
  first.budget = text.size() <= kOutputCap ? kOutputCap - text.size() : 0;
  auto out = render(parsed, first);
  if (first.ctx) {
    std::set<std::string> used;
    for (const auto& [ref, r] : first.refs)
      if (r) used.insert(r->path);
    std::erase_if(first.ctx->cache, [&](const auto& e) { return !used.count(e.first); });
  }
  pictures = std::move(first.ctx);
  if (out.size() <= kOutputCap) return out;
  if (first.inlined == 0) return std::nullopt;
  RenderState second;
  auto again = render(parsed, second);
  if (again.size() <= kOutputCap) return again;
  return std::nullopt;
}

std::optional<std::string> named_reference(std::string_view name) {
  std::string text = "&" + std::string(name) + ";";
  Parsed parsed(text);
  const GumboNode* root = parsed.root();
  if (!root) return std::nullopt;
  std::string out;
  const auto& kids = children_of(root);
  for (unsigned i = 0; i < kids.length; ++i) {
    auto* n = static_cast<const GumboNode*>(kids.data[i]);
    if (n->type != GUMBO_NODE_TEXT && n->type != GUMBO_NODE_WHITESPACE) return std::nullopt;
    out += n->v.text.text;
  }
  // The parser also takes a known name's prefix without its semicolon
  // ("&notx;" as a sign and "x;"); only a whole name counts.
  if (out == text || out.empty() || (out.back() == ';' && name != "semi")) return std::nullopt;
  return out;
}

}  // namespace brisel::runner::html

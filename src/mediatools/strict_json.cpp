#include "mediatools/strict_json.h"

#include <set>
#include <stdexcept>

namespace kestro::mediatools {
namespace {

class RepeatFinder : public nlohmann::json_sax<json> {
 public:
  explicit RepeatFinder(const MemberFilter& strict) : strict_(strict) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    frames_.push_back(Frame{true, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& top = frames_.back();
    if (!top.seen.insert(k).second) {
      std::vector<std::string> parent;
      for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
        parent.push_back(frames_[i].is_object ? frames_[i].key : std::string("[]"));
      if (strict_(parent, k)) {
        repeated = k;
        return false;
      }
    }
    top.key = k;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{false, {}, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

  std::string repeated;
  std::string error;

 private:
  struct Frame {
    bool is_object;
    std::set<std::string> seen;
    std::string key;
  };
  const MemberFilter& strict_;
  std::vector<Frame> frames_;
};

}  // namespace

json parse_without_repeats(const std::string& text, const MemberFilter& strict) {
  RepeatFinder finder(strict);
  const bool ok = json::sax_parse(text, &finder);
  if (!finder.repeated.empty()) throw std::runtime_error("duplicate field `" + finder.repeated + "`");
  if (!ok) throw std::runtime_error(finder.error.empty() ? std::string("invalid JSON") : finder.error);
  return json::parse(text);
}

}  // namespace kestro::mediatools

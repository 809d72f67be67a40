/*
 * Turns DSM answers into folder and match records, and those records into the JSON for the page. A
 * folder listing is read in one call, while search hits gather over many calls of examine until
 * sorted() hands them out. Rows of the wrong shape are skipped instead of failing the command.
 */
#include "nas/results.h"

#include <algorithm>

#include "base/image_exts.h"
#include "base/utf8.h"
#include "nas/dsm.h"

namespace kestro::nas {

json to_json(const std::vector<SynoFolder>& folders) {
  json out = json::array();
  for (const auto& f : folders) out.push_back(json{{"path", f.path}, {"name", f.name}});
  return out;
}

json to_json(const std::vector<StemMatch>& matches) {
  json out = json::array();
  for (const auto& m : matches)
    out.push_back(json{{"path", m.path}, {"stem", m.stem}, {"ext", m.ext}, {"isRaw", m.is_raw}, {"size", m.size}});
  return out;
}

std::vector<SynoFolder> folders_from_listing(const json& data) {
  const json* rows = nullptr;
  if (data.is_object()) {
    // `shares` wins by being present: if it isn't an array, the result is empty and `files` isn't
    // tried.
    if (const auto s = data.find("shares"); s != data.end())
      rows = &*s;
    else if (const auto f = data.find("files"); f != data.end())
      rows = &*f;
  }
  std::vector<std::pair<std::string, SynoFolder>> keyed;
  if (rows && rows->is_array()) {
    for (const auto& row : *rows) {
      if (!row.is_object()) continue;
      const auto isdir = row.find("isdir");
      if (isdir == row.end() || !isdir->is_boolean() || !isdir->get<bool>()) continue;
      const auto path = row.find("path");
      if (path == row.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
      const auto name = row.find("name");
      SynoFolder f{path->get<std::string>(), name != row.end() && name->is_string() ? name->get<std::string>() : ""};
      // std::move is only a cast here; `f` is emptied when the pair is built, after lower_unicode
      // has read its name.
      keyed.emplace_back(base::lower_unicode(f.name), std::move(f));
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SynoFolder> out;
  out.reserve(keyed.size());
  for (auto& [key, f] : keyed) out.push_back(std::move(f));
  return out;
}

StemMatches::StemMatches(const std::vector<std::string>& stems) {
  for (size_t i = 0; i < stems.size(); ++i) {
    // Stems that differ only in case share one entry here but both stay in the pattern: "IMG_1"
    // and "img_1" give one wanted stem and the pattern "IMG_1 img_1".
    wanted_.insert(base::lower_unicode(stems[i]));
    if (i) pattern_ += ' ';
    pattern_ += stems[i];
  }
}

void StemMatches::examine(const json& entry) {
  if (!entry.is_object()) return;
  const auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return;
  const auto name_it = entry.find("name");
  const std::string name = name_it != entry.end() && name_it->is_string() ? name_it->get<std::string>() : "";
  // The last dot splits the name: "IMG_1.edit.CR2" has the stem "img_1.edit" and the extension
  // "cr2".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  const std::string ext = base::lower_unicode(name.substr(dot + 1));
  if (!base::is_image_ext(ext)) return;
  std::string stem = base::lower_unicode(name.substr(0, dot));
  if (!wanted_.count(stem)) return;
  const std::string& p = path->get_ref<const std::string&>();
  // Polls list the same files again; the first entry seen for a path wins, along with its size.
  if (paths_.count(p)) return;
  // Stays 0 when the size is missing, negative or not an integer.
  uint64_t size = 0;
  if (const auto add = entry.find("additional"); add != entry.end() && add->is_object()) {
    if (const auto s = add->find("size"); s != add->end()) {
      if (s->is_number_unsigned())
        size = s->get<uint64_t>();
      else if (s->is_number_integer() && s->get<int64_t>() >= 0)
        size = static_cast<uint64_t>(s->get<int64_t>());
    }
  }
  paths_.insert(p);
  found_.push_back(StemMatch{p, std::move(stem), ext, base::is_raw_ext(ext), size});
}

std::vector<StemMatch> StemMatches::sorted() const {
  std::vector<StemMatch> out = found_;
  std::stable_sort(out.begin(), out.end(), [](const StemMatch& a, const StemMatch& b) { return a.path < b.path; });
  return out;
}

}  // namespace kestro::nas

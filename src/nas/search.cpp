/*
 * Lists NAS folders and finds originals by file stem through entry.cgi. A search goes folder by
 * folder: start yields a task id, list is polled until the NAS reports the end or the poll limit
 * is reached, and clean then removes the task. All hits gather in one StemMatches, so repeats
 * across polls and folders collapse. A failed start or list request ends the whole command, while
 * a failed clean is ignored.
 */
#include <thread>

#include "base/error.h"
#include "nas/commands.h"

namespace kestro::nas {
namespace {

// One entry.cgi request whose answer is an envelope: transport failures get the prefix of the
// step (a failure while reading the body keeps the client's text alone), the envelope its message.
json entry_call(SynoClient& client, const std::string& url, const FormParams& params, const char* prefix) {
  // A CommandError from the client passes through unchanged, without the prefix. The HTTP status
  // isn't examined; the envelope in the body alone decides.
  Answer answer;
  try {
    answer = client.get(url, params);
  } catch (const RequestFailure& f) {
    if (f.reading_body) throw CommandError(f.text);
    throw CommandError(prefix + f.text);
  }
  return syno_unwrap_response(decode_body_text(answer.body, answer.content_type));
}

}  // namespace

std::vector<SynoFolder> syno_list_folders(const Connection& conn, const std::string& sid,
                                          const std::optional<std::string>& path) {
  SynoClient client(conn);
  const std::string entry = syno_base_url(conn.host, conn.port, conn.https) + "/entry.cgi";
  FormParams params;
  // An absent and an empty path both mean the top level, the shared folders. folders_from_listing
  // reads the answers of both methods.
  if (!path || path->empty())
    params = {{"api", "SYNO.FileStation.List"}, {"version", "2"}, {"_sid", sid}, {"method", "list_share"}};
  else
    params = {{"api", "SYNO.FileStation.List"}, {"version", "2"},   {"_sid", sid}, {"method", "list"},
              {"folder_path", *path},           {"filetype", "dir"}};
  const json data = entry_call(client, entry, params, "Falha ao listar pastas do Synology: ");
  return folders_from_listing(data);
}

std::vector<StemMatch> syno_find_by_stems(const Connection& conn, const std::string& sid,
                                          const std::vector<std::string>& folders,
                                          const std::vector<std::string>& stems) {
  if (stems.empty() || folders.empty()) return {};
  StemMatches matches(stems);
  // A copy, so the client and the polling loop work with the same limits throughout this call.
  const Tuning limits = tuning();
  SynoClient client(conn, limits);
  const std::string entry = syno_base_url(conn.host, conn.port, conn.https) + "/entry.cgi";

  for (const auto& folder : folders) {
    const json started = entry_call(client, entry,
                                    {{"api", "SYNO.FileStation.Search"},
                                     {"version", "2"},
                                     {"method", "start"},
                                     {"folder_path", folder},
                                     {"pattern", matches.pattern()},
                                     {"filetype", "file"},
                                     {"_sid", sid}},
                                    "Falha ao buscar no Synology: ");
    // Without a text task id there is nothing to poll, so this folder is passed over and the
    // search goes on with the next.
    if (!started.is_object()) continue;
    const auto task = started.find("taskid");
    if (task == started.end() || !task->is_string()) continue;
    const std::string taskid = task->get<std::string>();

    // With the default limits a folder gets at most 60 polls, each unfinished one followed by 700
    // ms, which makes 42 seconds of pauses plus the requests. Reaching the limit is no error: the
    // matches found so far are kept.
    for (int polls = 0; polls < limits.max_polls;) {
      ++polls;
      const json data = entry_call(client, entry,
                                   {{"api", "SYNO.FileStation.Search"},
                                    {"version", "2"},
                                    {"method", "list"},
                                    {"taskid", taskid},
                                    {"offset", "0"},
                                    {"limit", "5000"},
                                    {"additional", "[\"size\"]"},
                                    {"_sid", sid}},
                                   "Falha ao ler resultados do Synology: ");
      // Only an explicit `finished: false` keeps the loop going; a missing or malformed value ends
      // it, so an odd answer can't cause repeated polling.
      bool finished = true;
      if (data.is_object()) {
        if (const auto f = data.find("finished"); f != data.end() && f->is_boolean() && !f->get<bool>())
          finished = false;
        // Files are taken from unfinished answers too. Each poll starts again at offset 0, and
        // examine drops the paths it already has.
        if (const auto files = data.find("files"); files != data.end() && files->is_array())
          for (const auto& e : *files) matches.examine(e);
      }
      if (finished) break;
      std::this_thread::sleep_for(limits.poll_interval);
    }

    try {
      // The results are already in hand, so neither the answer nor a failure changes the outcome.
      client.get(entry, {{"api", "SYNO.FileStation.Search"},
                         {"version", "2"},
                         {"method", "clean"},
                         {"taskid", taskid},
                         {"_sid", sid}});
    } catch (...) {
      // A task left on the NAS is cleaned up by the NAS itself.
    }
  }
  return matches.sorted();
}

}  // namespace kestro::nas

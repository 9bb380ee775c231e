#pragma once
// Files the frontend saves: it names each by a URL, sends the first content
// with "save", more with "append", and ends with "close". Until the close the
// bytes go to "<file>.<random>.partial" beside the chosen file (a name created
// for this save alone), which is put on disk and moved over the chosen file at
// the end: nothing half-written is left under the chosen name, an old file
// stays whole until then, and nothing is held in memory. A partial file is
// removed however the save or the program ends.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel::embedder {

class SaveStreams {
public:
    SaveStreams() = default;
    // Removes the partial files of saves that were not closed.
    ~SaveStreams();
    SaveStreams(const SaveStreams&) = delete;
    SaveStreams& operator=(const SaveStreams&) = delete;

    // Starts the save of `url` into `file` with `content`. Refused while a save
    // of the same URL is open. The failure's description otherwise.
    std::optional<std::string> begin(const std::string& url, const std::filesystem::path& file, std::string_view content);
    // Adds `content` to the open save of `url`; on failure the save is given up
    // and its partial file removed. An URL with no open save is a failure too.
    std::optional<std::string> append(const std::string& url, std::string_view content);
    // Finishes the save of `url`: the partial file takes the chosen name.
    std::optional<std::string> finish(const std::string& url);
    // Gives up every open save, removing its partial file.
    void give_up_all();

    bool is_open(const std::string& url) const { return open_.contains(url); }
    // The file the last save of `url` went to in this run.
    std::optional<std::filesystem::path> last_file(const std::string& url) const;

private:
    struct OpenSave {
        std::filesystem::path file;
        std::filesystem::path partial;
        std::ofstream out;
    };
    void give_up(const std::string& url);

    std::map<std::string, OpenSave> open_;
    std::map<std::string, std::filesystem::path> last_files_;
};

}  // namespace vorpel::embedder

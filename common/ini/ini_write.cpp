// Writing a dictionary back as an INI file: comments of the start of the file,
// keys that precede every section, then each section with its header, its
// comments and its keys, every key followed by its own comments.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ini/ini_dict.h"

using namespace vr::ini;

namespace {

using std::string_view;

constexpr size_t kHeaderWidth = 49;      // "[name]" padded with blanks
constexpr size_t kKeyWidth = 30;         // key padded before " = "
constexpr size_t kValueWidth = 15;       // value padded inside its quotes
constexpr size_t kIndentedCommentPad = 48;

bool EndsWithLineEnd(const std::string &s) { return !s.empty() && s.back() == '\n'; }

class Writer {
public:
    explicit Writer(const sIniDict &dict) : dict_(dict)
    {
        for (uint32_t i = 0; i < dict.comments.size(); ++i) {
            byHash_[dict.comments[i].hash].push_back(i);
        }
    }

    std::string Run()
    {
        const auto &entries = dict_.entries;
        std::vector<std::vector<uint32_t>> keysOf(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i) {
            if (entries[i].hasValue && entries[i].owner >= 0) {
                keysOf[static_cast<size_t>(entries[i].owner)].push_back(i);
            }
        }

        Comments(kStartOfFile);
        for (const Entry &e : entries) {
            if (e.hasValue && e.owner < 0) {
                Key(e.name, e.value);
                Comments(e.hash);
            }
        }
        for (const uint32_t s : dict_.sections) {
            const Entry &sec = entries[s];
            Header(sec.name);
            // A name that is also a key had its comments written after the key line.
            if (!sec.hasValue) {
                Comments(sec.hash);
            }
            for (const uint32_t k : keysOf[s]) {
                const Entry &key = entries[k];
                Key(string_view(key.name).substr(sec.name.size() + 1), key.value);
                Comments(key.hash);
            }
        }
        return std::move(out_);
    }

private:
    void Pad(size_t used, size_t width) { out_.append(used < width ? width - used : 0, ' '); }

    void Header(string_view name)
    {
        out_ += '[';
        out_ += name;
        out_ += ']';
        Pad(name.size() + 2, kHeaderWidth);
        out_ += '\n';
    }

    // key = "value", padded for the eye unless the padding would push the line
    // past the limit of what the reader takes as one line.
    void Key(string_view key, string_view value)
    {
        const bool pad = std::max(key.size(), kKeyWidth) + std::max(value.size(), kValueWidth) + 6 <= kLineMax;
        out_ += key;
        if (pad) {
            Pad(key.size(), kKeyWidth);
        }
        out_ += " = \"";
        out_ += value;
        if (pad) {
            Pad(value.size(), kValueWidth);
        }
        out_ += "\"\n";
    }

    void Comments(uint32_t hash)
    {
        const auto it = byHash_.find(hash);
        if (it == byHash_.end()) {
            return;
        }
        for (const uint32_t i : it->second) {
            const Comment &c = dict_.comments[i];
            switch (c.kind) {
            case kCommentLine:
                out_ += c.text;
                EndLine();
                break;
            case kCommentTrailing:
                Trailing(c.text);
                break;
            case kCommentIndented: {
                // Indented, but never so far that the line would be read in two pieces.
                const size_t len = c.text.size() - (EndsWithLineEnd(c.text) ? 1 : 0);
                const size_t room = kLineMax - 1 > len ? kLineMax - 1 - len : 0;
                out_.append(std::min(kIndentedCommentPad, room), ' ');
                out_ += c.text;
                EndLine();
                break;
            }
            case kCommentOther:
                out_ += "\r\n";
                break;
            }
        }
    }

    // A trailing comment continues the line written last. When that line is
    // blank, or would grow past the line limit, the comment gets a line of its
    // own, marked as a comment so that its text can never pass for a key or a
    // section.
    void Trailing(string_view text)
    {
        if (EndsWithLineEnd(out_)) {
            const size_t end = out_.size() - 1;
            const size_t nl = end == 0 ? std::string::npos : out_.rfind('\n', end - 1);
            const size_t start = nl == std::string::npos ? 0 : nl + 1;
            const string_view last = string_view(out_).substr(start, end - start);
            const bool blank = std::all_of(last.begin(), last.end(), IsBlank);
            if (!blank && last.size() + text.size() + 1 <= kLineMax) {
                out_.pop_back();
                out_ += text;
                out_ += '\n';
                return;
            }
        }
        if (text.empty() || (text[0] != ';' && text[0] != '#')) {
            out_ += ';';
        }
        out_ += text;
        out_ += '\n';
    }

    // A comment line cut short (by a NUL byte, the end of the file or the line
    // limit) still gets its line end, or the next line would be read as part of it.
    void EndLine()
    {
        if (!EndsWithLineEnd(out_)) {
            out_ += '\n';
        }
    }

    const sIniDict &dict_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> byHash_;
    std::string out_;
};

}  // namespace

extern "C" void ini_WriteFile(sIniDict *dict, FILE *f)
{
    if (dict == nullptr || f == nullptr) {
        return;
    }
    try {
        const std::string text = Writer(*dict).Run();
        std::fwrite(text.data(), 1, text.size(), f);
    } catch (...) {
        // Out of memory: nothing is written rather than half a file.
    }
}

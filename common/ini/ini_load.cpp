// Reading an INI file into a dictionary. Every line is handled by the first of
// these rules that applies: comment line, indented comment, section header,
// key line, anything else (kept as an empty line).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "ini/ini_dict.h"

using namespace vr::ini;

namespace {

using std::string_view;

size_t SkipBlanks(string_view s, size_t pos)
{
    while (pos < s.size() && IsBlank(s[pos])) {
        ++pos;
    }
    return pos;
}

string_view TrimRight(string_view s)
{
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The text from pos up to the line end, without it.
string_view UpToLineEnd(string_view s, size_t pos)
{
    const size_t end = s.find('\n', pos);
    return s.substr(pos, end == string_view::npos ? string_view::npos : end - pos);
}

struct KeyLine {
    string_view key;
    string_view value;
    string_view comment;  // empty when the line has no trailing comment
};

// "key = value": a quoted value runs to its closing quote (or the line end when
// there is none) and anything after the quote is the trailing comment; a bare
// value runs to the first ";", which starts the trailing comment.
bool ParseKeyLine(string_view rest, KeyLine &out)
{
    const size_t eq = rest.find('=');
    if (eq == string_view::npos || eq == 0) {
        return false;
    }
    out.key = TrimRight(rest.substr(0, eq));
    out.comment = {};
    const size_t v = SkipBlanks(rest, eq + 1);

    bool quoted = false;
    if (v < rest.size() && (rest[v] == '"' || rest[v] == '\'')) {
        const size_t close = rest.find(rest[v], v + 1);
        const size_t end = close == string_view::npos ? rest.size() : close;
        if (end > v + 1) {
            quoted = true;
            out.value = rest.substr(v + 1, end - v - 1);
            if (close != string_view::npos) {
                out.comment = UpToLineEnd(rest, SkipBlanks(rest, close + 1));
            }
        }
    }
    if (!quoted) {
        if (v < rest.size() && rest[v] != ';') {
            const size_t semi = rest.find(';', v);
            out.value = rest.substr(v, semi == string_view::npos ? string_view::npos : semi - v);
            if (semi != string_view::npos) {
                out.comment = UpToLineEnd(rest, semi);
            }
        } else {
            out.value = {};
            if (v < rest.size()) {
                out.comment = UpToLineEnd(rest, v);
            }
        }
    }
    out.value = TrimRight(out.value);
    if (out.value == "\"\"" || out.value == "''") {
        out.value = {};
    }
    return true;
}

class Loader {
public:
    explicit Loader(sIniDict &dict) : dict_(dict) {}

    void Line(string_view line)
    {
        if (!line.empty() && (line[0] == ';' || line[0] == '#')) {
            Remember(kCommentLine, line);
            return;
        }
        const string_view rest = line.substr(SkipBlanks(line, 0));
        if (!rest.empty() && (rest[0] == ';' || rest[0] == '#')) {
            Remember(kCommentIndented, rest);
            return;
        }
        if (Section(rest)) {
            return;
        }
        KeyLine kl;
        if (ParseKeyLine(rest, kl)) {
            const std::string key = Lower(kl.key);
            const std::string name = section_ < 0 ? key : dict_.entries[static_cast<size_t>(section_)].name + ":" + key;
            anchor_ = dict_.entries[static_cast<size_t>(dict_.AddKey(name, kl.value, section_))].hash;
            if (!kl.comment.empty()) {
                Remember(kCommentTrailing, kl.comment);
            }
            return;
        }
        Remember(kCommentOther, {});
    }

private:
    // "[name]" with an optional trailing comment. The name is the non-empty text
    // up to the first "]"; a line without "]" is no header.
    bool Section(string_view rest)
    {
        if (rest.size() < 3 || rest[0] != '[' || rest[1] == ']') {
            return false;
        }
        const size_t close = rest.find(']', 1);
        if (close == string_view::npos) {
            return false;
        }
        section_ = dict_.AddSection(Lower(rest.substr(1, close - 1)));
        anchor_ = dict_.entries[static_cast<size_t>(section_)].hash;
        const string_view comment = UpToLineEnd(rest, SkipBlanks(rest, close + 1));
        if (!comment.empty()) {
            Remember(kCommentTrailing, comment);
        }
        return true;
    }

    void Remember(CommentKind kind, string_view text) { dict_.AddComment(anchor_, kind, text); }

    sIniDict &dict_;
    int32_t section_ = -1;
    // The entry that comments follow: the last section or key seen.
    uint32_t anchor_ = kStartOfFile;
};

sIniDict *Load(const char *data, size_t len)
{
    auto dict = std::make_unique<sIniDict>();
    Loader loader(*dict);
    size_t pos = 0;
    while (pos < len) {
        // A piece ends after its line end or at the line limit, whichever comes first.
        const size_t limit = std::min(len - pos, kLineMax);
        const void *nl = std::memchr(data + pos, '\n', limit);
        const size_t size = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - (data + pos)) + 1 : limit;
        // A NUL byte ends the text of its line, as it would for any C string reader.
        const void *nul = std::memchr(data + pos, '\0', size);
        const size_t textLen = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - (data + pos)) : size;
        loader.Line(string_view(data + pos, textLen));
        pos += size;
    }
    return dict.release();
}

}  // namespace

extern "C" sIniDict *iniparser_load_buffer(const char *data, size_t len)
{
    if (data == nullptr && len != 0) {
        return nullptr;
    }
    try {
        return Load(data, len);
    } catch (...) {
        return nullptr;
    }
}

extern "C" sIniDict *iniparser_load(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    try {
        const vr::UniqueFile f(std::fopen(path, "r"));
        if (!f) {
            return nullptr;
        }
        std::string text;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof(buf), f.get())) > 0) {
            if (text.size() + n > kFileMax) {
                std::printf("iniparser_load: %s is larger than %zu bytes!\n", path, kFileMax);
                return nullptr;
            }
            text.append(buf, n);
        }
        if (std::ferror(f.get())) {
            return nullptr;
        }
        return Load(text.data(), text.size());
    } catch (...) {
        return nullptr;
    }
}

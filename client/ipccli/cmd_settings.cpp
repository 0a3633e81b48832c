// Setting steps of ipccli: "get" and "set" send a setting command by name with
// request fields given as FIELD=VALUE and print the reply as FIELD=VALUE
// lines; "fields" shows the layout of a command. Names and layouts come from
// the setting table.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "libp2papi.h"
#include "settings_table.h"

namespace ipccli {
namespace {

using vr::client::Response;

// ---- Values --------------------------------------------------------------

std::string Lower(std::string_view text)
{
    std::string s(text);
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Unsigned decimal, or hexadecimal after "0x".
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t *out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseSigned32(std::string_view text, int32_t *out)
{
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    *out = v;
    return true;
}

void PutLe(uint8_t *p, uint64_t v, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint64_t GetLe(const uint8_t *p, uint32_t size)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

// The longest value a text field takes: one byte stays for the terminator.
size_t MaxTextLength(const Field &f)
{
    // Base64 turns every 3 bytes (or fewer, padded) into 4 characters.
    return f.kind == FieldKind::Base64Text ? (f.size - 1) / 4 * 3 : f.size - 1;
}

// Puts a value given on the command line into its field of body; returns an
// error text or "".
std::string EncodeField(const Field &f, const std::string &value, uint8_t *body)
{
    switch (f.kind) {
    case FieldKind::U32:
    case FieldKind::U16:
    case FieldKind::U8: {
        const uint64_t max = (uint64_t{1} << (8 * f.size)) - 1;
        uint64_t v = 0;
        if (!ParseUnsigned(value, max, &v)) {
            return "a number from 0 to " + std::to_string(max);
        }
        PutLe(body + f.offset, v, f.size);
        return "";
    }
    case FieldKind::I32: {
        int32_t v = 0;
        if (!ParseSigned32(value, &v)) {
            return "a number from -2147483648 to 2147483647";
        }
        PutLe(body + f.offset, static_cast<uint32_t>(v), 4);
        return "";
    }
    case FieldKind::Text:
    case FieldKind::Base64Text: {
        const size_t max = MaxTextLength(f);
        if (value.size() > max) {
            return "a text of at most " + std::to_string(max) + " bytes";
        }
        const std::string text =
            f.kind == FieldKind::Base64Text ? vr::client::Base64Encode(value.data(), value.size()) : value;
        std::memcpy(body + f.offset, text.data(), text.size());  // the rest of the field stays 0
        return "";
    }
    }
    return "a value of an unknown kind";
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Standard Base64 with "=" padding; false for anything else.
bool DecodeBase64(std::string_view text, std::string *out)
{
    out->clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            const int v = j < 4 - pad ? Base64Value(text[i + j]) : 0;
            if (v < 0) {
                return false;
            }
            group = group << 6 | static_cast<uint32_t>(v);
        }
        for (size_t j = 0; j < 3 - pad; ++j) {
            out->push_back(static_cast<char>(group >> (16 - 8 * j)));
        }
    }
    return true;
}

// A text from the device as it is safe to print: control characters and the
// backslash are escaped, so that a hostile reply cannot steer the terminal.
std::string Printable(std::string_view text)
{
    std::string s;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            s += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[5];
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            s += esc;
        } else {
            s += ch;
        }
    }
    return s;
}

// The value of a reply field as printed; false when a Base64 field holds no Base64.
bool FormatField(const Field &f, const uint8_t *body, std::string *out)
{
    const uint8_t *p = body + f.offset;
    switch (f.kind) {
    case FieldKind::U32:
    case FieldKind::U16:
    case FieldKind::U8: *out = std::to_string(GetLe(p, f.size)); return true;
    case FieldKind::I32: *out = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(GetLe(p, 4)))); return true;
    case FieldKind::Text:
    case FieldKind::Base64Text: {
        const char *text = reinterpret_cast<const char *>(p);
        const std::string_view raw(text, strnlen(text, f.size));
        if (f.kind == FieldKind::Text) {
            *out = Printable(raw);
            return true;
        }
        std::string decoded;
        if (!DecodeBase64(raw, &decoded)) {
            *out = Printable(raw);
            return false;
        }
        *out = Printable(decoded);
        return true;
    }
    }
    return false;
}

// ---- Commands and requests -----------------------------------------------

const char *VerbName(Verb verb) { return verb == Verb::Get ? "get" : "set"; }

// The command of a verb a name means; returns an error text or "".
std::string Resolve(const std::string &name, Verb verb, const SettingCommand **out)
{
    const std::vector<const SettingCommand *> found = MatchSettings(name);
    for (const SettingCommand *c : found) {
        if (c->verb == verb) {
            *out = c;
            return "";
        }
    }
    if (!found.empty()) {
        return std::string(found.front()->name) + " is a " + VerbName(found.front()->verb) + " command";
    }
    return "unknown setting command '" + name + "' (step \"fields all\" lists them)";
}

std::string FieldNames(std::span<const Field> fields)
{
    std::string names;
    for (const Field &f : fields) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names.empty() ? "none" : names;
}

// The request body of a command from FIELD=VALUE arguments; returns an error text or "".
std::string BuildRequest(const SettingCommand &c, const std::vector<std::string> &assignments,
                         std::vector<uint8_t> *body)
{
    body->assign(c.RequestSize(), 0);
    std::vector<bool> given(c.request.size(), false);
    for (const std::string &a : assignments) {
        const size_t eq = a.find('=');
        const std::string name = Lower(a.substr(0, eq));
        size_t i = 0;
        while (i < c.request.size() && c.request[i].name != name) {
            ++i;
        }
        if (eq == std::string::npos || i == c.request.size()) {
            return std::string(c.name) + " has no request field '" + a.substr(0, eq) +
                   "' (fields: " + FieldNames(c.request) + ")";
        }
        if (given[i]) {
            return "field " + name + " is given twice";
        }
        given[i] = true;
        const std::string problem = EncodeField(c.request[i], a.substr(eq + 1), body->data());
        if (!problem.empty()) {
            return "field " + name + " needs " + problem;
        }
    }
    return "";
}

// NAME followed by FIELD=VALUE arguments, checked for one verb; on success
// *command and *body are what to send.
std::string Prepare(Verb verb, const std::vector<std::string> &args, const SettingCommand **command,
                    std::vector<uint8_t> *body)
{
    if (const std::string problem = Resolve(args[0], verb, command); !problem.empty()) {
        return problem;
    }
    const std::vector<std::string> assignments(args.begin() + 1, args.end());
    if (verb == Verb::Set && assignments.empty() && !(*command)->request.empty()) {
        // Every field not named is sent as 0: a set without any would clear them all.
        return std::string((*command)->name) + " needs FIELD=VALUE (fields: " + FieldNames((*command)->request) + ")";
    }
    return BuildRequest(**command, assignments, body);
}

// Sends the command; prints the reply's fields (for a successful get) and the
// status. A refusal or a malformed reply fails the step.
int Exchange(Context &ctx, Verb verb, const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    if (const std::string problem = Prepare(verb, args, &c, &body); !problem.empty()) {
        std::fprintf(stderr, "ipccli: %s: %s\n", VerbName(verb), problem.c_str());
        return kExitUsage;
    }
    const std::string step = std::string(VerbName(verb)) + " " + std::string(c->name);
    Response r;
    if (const int rc = ctx.client.Request(c->code, body.data(), body.size(), &r, ctx.timeout); rc != VR_P2P_OK) {
        return Failed(step.c_str(), rc);
    }
    bool malformed = false;
    if (r.status == 0 && r.body.size() < c->ReplySize()) {
        std::fprintf(stderr, "ipccli: %s: reply of %zu bytes, %u expected\n", step.c_str(), r.body.size(),
                     c->ReplySize());
        malformed = true;
    } else if (r.status == 0) {
        for (const Field &f : c->reply) {
            std::string value;
            if (!FormatField(f, r.body.data(), &value)) {
                std::fprintf(stderr, "ipccli: %s: field %.*s is not Base64 text\n", step.c_str(),
                             static_cast<int>(f.name.size()), f.name.data());
                malformed = true;
            }
            std::printf("%.*s=%s\n", static_cast<int>(f.name.size()), f.name.data(), value.c_str());
        }
    }
    std::printf("status=%d\n", r.status);
    if (r.status != 0) {
        std::fprintf(stderr, "ipccli: %s refused (status %d)\n", step.c_str(), r.status);
        return kExitStep;
    }
    return malformed ? kExitStep : kExitOk;
}

std::string CheckGet(const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    return Prepare(Verb::Get, args, &c, &body);
}

std::string CheckSet(const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    return Prepare(Verb::Set, args, &c, &body);
}

int RunGet(Context &ctx, const std::vector<std::string> &args) { return Exchange(ctx, Verb::Get, args); }
int RunSet(Context &ctx, const std::vector<std::string> &args) { return Exchange(ctx, Verb::Set, args); }

// ---- fields NAME ---------------------------------------------------------

std::vector<const SettingCommand *> FieldsOf(const std::string &name)
{
    if (Lower(name) != "all") {
        return MatchSettings(name);
    }
    std::vector<const SettingCommand *> all;
    for (const SettingCommand &c : SettingTable()) {
        all.push_back(&c);
    }
    return all;
}

std::string CheckFields(const std::vector<std::string> &args)
{
    return FieldsOf(args[0]).empty() ? "unknown setting command '" + args[0] + "'" : "";
}

void PrintFields(const char *what, uint32_t size, std::span<const Field> fields)
{
    if (fields.empty()) {
        std::printf("  %s: none\n", what);
        return;
    }
    std::printf("  %s, %u bytes:\n", what, size);
    for (const Field &f : fields) {
        std::string kind = KindName(f.kind);
        if (f.kind == FieldKind::Text || f.kind == FieldKind::Base64Text) {
            kind += " in " + std::to_string(f.size) + " bytes (values of at most " + std::to_string(MaxTextLength(f)) +
                    " bytes)";
        }
        std::printf("    %-16.*s at %-4u %s\n", static_cast<int>(f.name.size()), f.name.data(), f.offset, kind.c_str());
    }
}

int RunFields(Context &, const std::vector<std::string> &args)
{
    for (const SettingCommand *c : FieldsOf(args[0])) {
        std::printf("%.*s (0x%04X, %s)\n", static_cast<int>(c->name.size()), c->name.data(), c->code,
                    VerbName(c->verb));
        PrintFields("request", c->RequestSize(), c->request);
        PrintFields("reply", c->ReplySize(), c->reply);
    }
    return kExitOk;
}

}  // namespace

const std::vector<Command> &SettingsCommands()
{
    static const std::vector<Command> kCommands = {
        {"get", "NAME [FIELD=VALUE...]",
         "send a setting get command (unnamed request fields 0), print the reply's fields and status", 1, CheckGet,
         RunGet, true},
        {"set", "NAME FIELD=VALUE...", "send a setting set command (unnamed fields 0), print the status", 1, CheckSet,
         RunSet, true},
        {"fields", "NAME|all", "show the request and reply fields of setting commands", 1, CheckFields, RunFields},
    };
    return kCommands;
}

}  // namespace ipccli

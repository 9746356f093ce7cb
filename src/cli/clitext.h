#pragma once
// The flasher's messages: English, or Chinese (UTF-8) when the locale is Chinese.
#include <string>

namespace cli {

// True when the first of LC_ALL, LC_MESSAGES and LANG that is set names a Chinese
// locale (zh_CN.UTF-8, zh_TW, zh). The locale need not be installed.
bool localeIsChinese();

void setChinese(bool on);
bool chinese();

// The English or the Chinese variant, by the language in use.
inline const char* tr(const char* en, const char* zh) { return chinese() ? zh : en; }

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace cli

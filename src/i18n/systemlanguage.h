#pragma once
// The system's default language as the ids the program knows: 0x0404 Chinese (Taiwan),
// 0x0804 Chinese (PRC and other Chinese), 0x0409 English (United States), 0x0809
// English (United Kingdom), 0 anything else. Taken from the system locale (LC_ALL,
// LC_MESSAGES, LANG); start-up reads it for the language notice.
int systemLanguageId();

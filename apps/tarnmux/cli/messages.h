// Messages to the user: every one on standard error, prefixed "tarnmux: ", naming the file and
// what is wrong in words: the system's own (strerror) after a failed system call, else the
// result code's words and name; and the words for the kinds of streams.
#pragma once

#include <string>

#include "platform/win32/types.h"

// "what: strerror words" when nErrno, or the errno hr stands for, is known; else "what: words
// (NAME)" for hr, or "what (NAME)" when the code has no words.
std::string FailureText(const char* pszWhat, HRESULT hr, int nErrno = 0);

// "tarnmux: subject: text"; subject may be null for messages about no file.
void ReportMessage(const char* pszSubject, const std::string& text);

// "tarnmux: subject: " and FailureText.
void ReportFailure(const char* pszSubject, const char* pszWhat, HRESULT hr, int nErrno = 0);

// The --json summary that standard output did not take (nErrno: the failed write's), when
// what it sums up was made all the same: "tarnmux: standard output: MADE; only the JSON
// summary could not be written: strerror words".
void ReportSummaryNotWritten(int nErrno, const std::string& made);

// The message for bad usage, followed by the hint to --help.
void ReportUsageError(const std::string& text);

// How a file name appears in messages: "-" reads as standard input or output.
std::string InputDisplayName(const std::string& path);
std::string OutputDisplayName(const std::string& path);

// The kind of an MPEG-1 system stream_id in words: "MPEG audio", "MPEG video", "padding",
// "private stream 1", ...; also the two wildcard ids of system header entries.
const char* StreamKindText(BYTE bStreamId);

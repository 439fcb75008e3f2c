// What a run of a clean page could not do, and the text of the stop box that tells the
// user so: what stayed and the system's reason, in the resource library's words.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

#include <vector>

// One thing a run could not reset or delete: what the user knows it by, and why.
struct CRunFailure {
    CString strWhat;
    DWORD dwError;
};

// How many work files a report names; the others are counted.
constexpr std::size_t kReportedFileNames = 5;

// The system's reason for an error code as one line; a code without a text gives its number.
CString SystemReason(DWORD dwError);

// The report of settings that stayed: one line per program with its reason.
CString ComposeSettingsReport(const std::vector<CRunFailure>& failures);

// The report of a work-file run in strFolder. When every search could be made: how many
// files stayed, and the first of their names, each with its reason. When a search could
// not be made (searchFailures: what was looked for, "keep.korx" or "*.mof", and why):
// each search with its reason, then the first files that stayed.
CString ComposeWorkFileReport(const std::vector<CRunFailure>& searchFailures,
                              const std::vector<CRunFailure>& fileFailures, const CString& strFolder);

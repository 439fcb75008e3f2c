/*
 * Turns the failures collected by the clean pages into message-box text. SystemReason maps a
 * system error code to its message, and FailureLines lists one formatted line per failure. The two
 * Compose functions wrap those lines in the settings or work-file report string. When any search
 * failed, the work-file report puts those failures ahead of the per-file ones, and it caps the
 * file lines at kReportedFileNames.
 */
#include "app/RunReport.h"

#include "platform/core/Crt.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"

#include <string>

namespace {

// The failures' lines, "what: why", one below the other; at most nMax, then how many more.
CString FailureLines(const std::vector<CRunFailure>& failures, std::size_t nMax)
{
    CString strLines;
    // The loop stops at nMax: with 12 failures and nMax 10, the last two get no line and are
    // counted below instead.
    for (std::size_t i = 0; i < failures.size() && i < nMax; ++i) {
        CString strLine;
        AfxFormatString2(strLine, IDS_FAILURE_LINE, failures[i].strWhat, SystemReason(failures[i].dwError));
        if (!strLines.IsEmpty())
            strLines += L'\n';
        strLines += strLine;
    }
    // For 12 failures and nMax 10, this appends one line that passes 2 to IDS_MORE_FILES.
    // ComposeSettingsReport passes the full size, so its list is never cut.
    if (failures.size() > nMax) {
        CString strMore;
        AfxFormatString1(strMore, IDS_MORE_FILES, std::to_wstring(failures.size() - nMax).c_str());
        strLines += L'\n';
        strLines += strMore;
    }
    return strLines;
}

} // namespace

CString SystemReason(DWORD dwError)
{
    wchar_t szReason[512];
    // The width mask turns the message's line breaks into spaces so the reason fits on its failure
    // line. Language 0 lets the system choose the message language.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    CString strReason;
    if (FormatMessageW(flags, nullptr, dwError, 0, szReason, _countof(szReason), nullptr) != 0)
        strReason = szReason;
    else
        AfxFormatString1(strReason, IDS_UNKNOWN_ERROR, std::to_wstring(dwError).c_str());
    // Trim removes any whitespace left at either end of the system message or the fallback text.
    return strReason.Trim();
}

CString ComposeSettingsReport(const std::vector<CRunFailure>& failures)
{
    CString strText;
    AfxFormatString1(strText, IDS_SETTINGS_NOT_RESET, FailureLines(failures, failures.size()));
    return strText;
}

CString ComposeWorkFileReport(const std::vector<CRunFailure>& searchFailures,
                              const std::vector<CRunFailure>& fileFailures, const CString& strFolder)
{
    CString strText;
    // Every search succeeded, so the total failure count, the capped list and the folder fill the
    // three inserts of IDS_FILES_NOT_DELETED.
    if (searchFailures.empty()) {
        const std::wstring strCount = std::to_wstring(fileFailures.size());
        const CString strLines = FailureLines(fileFailures, kReportedFileNames);
        LPCWSTR parts[] = {strCount.c_str(), strLines, strFolder};
        AfxFormatStrings(strText, IDS_FILES_NOT_DELETED, parts, 3);
        return strText;
    }
    // How many files are there is not known: the searches say what was not looked for.
    CString strLines = FailureLines(searchFailures, searchFailures.size());
    // File lines follow the search lines only when some found files stayed undeleted.
    if (!fileFailures.empty()) {
        strLines += L'\n';
        strLines += FailureLines(fileFailures, kReportedFileNames);
    }
    AfxFormatString2(strText, IDS_FILES_NOT_SEARCHED, strFolder, strLines);
    return strText;
}

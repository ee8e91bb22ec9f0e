/*
 * Reads the input, then parses it as records. The caller's list is assigned only after both steps
 * succeed, so a failure leaves it as it was.
 */
#include "cli/RecordArrayInput.h"
#include "cli/CliContext.h"
#include "core/RepeaterCacheForm.h"

namespace {

constexpr int kDocumentRejected = 2;

} // namespace

int readRecordArrayInput(const CliContext &context, const QString &file, MacRepeaterList &repeaters)
{
    const auto json = context.readInput(file);
    if (!json)
        return CliContext::kRejected;
    auto records = RepeaterCacheForm::readRecordArray(*json);
    if (!records) {
        context.error(QStringLiteral("%1 is not a JSON array of repeater records.")
                          .arg(file == u"-" ? QStringLiteral("Standard input") : file));
        return kDocumentRejected;
    }
    repeaters = std::move(*records);
    return 0;
}

/*
 * Keeps one PSKC file per CSV export set under a mutex. It creates the file beside the set's hex
 * file when the set changes, using the key set at that moment.
 */
#include "PskcExport.h"

void PskcExport::setKey(std::optional<PskcKey> key)
{
    std::lock_guard lock(m_lock);
    m_key = std::move(key);
}

bool PskcExport::encrypted() const
{
    std::lock_guard lock(m_lock);
    return m_key.has_value();
}

bool PskcExport::byPassphrase() const
{
    std::lock_guard lock(m_lock);
    return m_key && m_key->passphrase.has_value();
}

PskcExport::Appended PskcExport::append(const ExportFiles& files, const PskcRecord& record)
{
    const QString hexPath = files.hexPath();
    std::lock_guard lock(m_lock);
    // A path without the suffix cannot be renamed, so it counts as no open set.
    if (hexPath.isEmpty() || !hexPath.endsWith(QLatin1String(".hex.csv")))
        return {QString(), QStringLiteral("No export set is open.")};
    if (!m_file || m_forHexPath != hexPath) {
        // sizeof counts the terminating zero, hence the minus one: Seed-X.hex.csv becomes
        // Seed-X.pskc.xml.
        const QString path =
            hexPath.chopped(int(sizeof ".hex.csv") - 1) + QStringLiteral(".pskc.xml");
        // The previous set's file is released, and the new one takes the key as it is now.
        m_file = std::make_unique<PskcFile>(path, m_key);
        m_forHexPath = hexPath;
    }
    return {m_file->path(), m_file->append(record)};
}

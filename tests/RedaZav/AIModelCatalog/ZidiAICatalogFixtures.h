#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// Small catalog documents for the catalog tests and benchmarks.
namespace ZidiAICatalogFixtures {

// One provider ("ollama", local) and one local model entry: the model has an
// alias, an absent release date, a null knowledge cut-off, no pricing, a
// performance record with only its speed tier and local specs with only
// "minRamGb" 8 and "ollamaTag".
QByteArray workedExample();

// The document with the value at `path` ("models/0/capabilities/pdfInput")
// replaced by `value`, or removed when `value` is undefined.
QByteArray withChange(const QByteArray &document, const QString &path, const QJsonValue &value);

// A document of `count` models "model-<n>" (aliases "alias-<n>", provider
// "p<n % 3>"), each a full entry, catalog version `catalogVersion`.
QByteArray catalogOfModels(int count, const QString &catalogVersion = QStringLiteral("2026.12"));

} // namespace ZidiAICatalogFixtures

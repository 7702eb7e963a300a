#include "uKestrelOdbcConnectionString.h"

#include <QRegularExpression>

namespace kestrel {

namespace {

const QString MaskedValue = QStringLiteral("********");

}  // namespace

QString OdbcValue(const QString& AValue, bool AAlways)
{
    const bool needed = AValue.contains(QLatin1Char(';')) || AValue.contains(QLatin1Char('{')) || AValue.contains(QLatin1Char('}')) ||
                        (!AValue.isEmpty() && (AValue.front().isSpace() || AValue.back().isSpace()));
    if (!AAlways && !needed)
        return AValue;
    QString value = AValue;
    value.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QLatin1Char('{') + value + QLatin1Char('}');
}

QList<std::pair<QString, QString>> ParseOdbcConnectionString(const QString& AText)
{
    QList<std::pair<QString, QString>> attributes;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && AText[i].isSpace())
            ++i;
    };
    while (i < n) {
        const qsizetype keyStart = i;
        while (i < n && AText[i] != QLatin1Char('=') && AText[i] != QLatin1Char(';'))
            ++i;
        const QString key = AText.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || AText[i] == QLatin1Char(';')) {  // no "=": not an attribute
            ++i;
            continue;
        }
        ++i;  // the "="
        skipBlanks();
        QString value;
        if (i < n && AText[i] == QLatin1Char('{')) {
            for (++i; i < n; ++i) {
                if (AText[i] == QLatin1Char('}')) {
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += AText[i];
            }
            // Whatever stands between the closing brace and the next ";" is not part of any value.
            while (i < n && AText[i] != QLatin1Char(';'))
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && AText[i] != QLatin1Char(';'))
                ++i;
            value = AText.mid(valueStart, i - valueStart).trimmed();
        }
        ++i;  // the ";"
        if (!key.isEmpty())
            attributes.push_back({key, value});
    }
    return attributes;
}

QString OdbcAttribute(const QString& AText, const QString& AKey)
{
    for (const auto& [key, value] : ParseOdbcConnectionString(AText))
        if (key.compare(AKey, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString MaskedConnectionString(const QString& AText)
{
    QStringList parts;
    for (const auto& [key, value] : ParseOdbcConnectionString(AText)) {
        const bool secret = key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
                            key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
        parts << key + QLatin1Char('=') + (secret ? MaskedValue : OdbcValue(value));
    }
    return parts.join(QLatin1Char(';'));
}

QString OdbcConnectionText(const QString& AText)
{
    if (!AText.contains(QLatin1Char('=')))
        return QStringLiteral("data source \"%1\"").arg(AText.trimmed());
    return MaskedConnectionString(AText);
}

QString QtOdbcDatabaseName(const QString& AText)
{
    const bool passedOn = AText.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
                          AText.contains(QLatin1String("SERVER="), Qt::CaseInsensitive) ||
                          AText.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
    if (passedOn || !AText.contains(QLatin1Char('=')))
        return AText;
    QString dsn;
    QStringList others;
    for (const auto& [key, value] : ParseOdbcConnectionString(AText)) {
        if (dsn.isNull() && key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0)
            dsn = value;
        else
            others << key + QLatin1Char('=') + OdbcValue(value);
    }
    if (dsn.isNull())
        return AText;
    return (QStringList{dsn} + others).join(QLatin1Char(';'));
}

}  // namespace kestrel

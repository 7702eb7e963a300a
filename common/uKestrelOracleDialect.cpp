#include "uKestrelOracleDialect.h"

#ifdef KESTREL_SQLITE_EXTENSION
// Inside the loadable extension every sqlite3_* call goes through the routines
// the loading connection hands over (its own SQLite library).
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace kestrel {

namespace {

// nvl(a, b): a unless it is null.
void Nvl(sqlite3_context* AContext, int, sqlite3_value** AArgs)
{
    sqlite3_result_value(AContext, sqlite3_value_type(AArgs[0]) == SQLITE_NULL ? AArgs[1] : AArgs[0]);
}

// BitAnd(a, b): the bitwise and of two integers; null when either is null.
void BitAnd(sqlite3_context* AContext, int, sqlite3_value** AArgs)
{
    if (sqlite3_value_type(AArgs[0]) == SQLITE_NULL || sqlite3_value_type(AArgs[1]) == SQLITE_NULL) {
        sqlite3_result_null(AContext);
        return;
    }
    sqlite3_result_int64(AContext, sqlite3_value_int64(AArgs[0]) & sqlite3_value_int64(AArgs[1]));
}

// to_char(x): x as text (integers without a decimal part).
void ToChar(sqlite3_context* AContext, int, sqlite3_value** AArgs)
{
    sqlite3_value* value = AArgs[0];
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        sqlite3_result_null(AContext);
        return;
    case SQLITE_INTEGER: {
        char text[32];
        const int len = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(sqlite3_value_int64(value)));
        sqlite3_result_text(AContext, text, len, SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_FLOAT: {
        const double number = sqlite3_value_double(value);
        char text[64];
        const int len = number == std::floor(number) && std::fabs(number) < 1e15
                            ? std::snprintf(text, sizeof text, "%.0f", number)
                            : std::snprintf(text, sizeof text, "%.15g", number);
        sqlite3_result_text(AContext, text, len, SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_result_text(AContext, reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value),
                            SQLITE_TRANSIENT);
    }
}

// trunc(date): the date at midnight, as "YYYY-MM-DD 00:00:00"; trunc(number): its integer part.
void Trunc(sqlite3_context* AContext, int, sqlite3_value** AArgs)
{
    sqlite3_value* value = AArgs[0];
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(AContext);
    } else if (type == SQLITE_INTEGER) {
        sqlite3_result_int64(AContext, sqlite3_value_int64(value));
    } else if (type == SQLITE_FLOAT) {
        sqlite3_result_double(AContext, std::trunc(sqlite3_value_double(value)));
    } else {
        const std::string text(reinterpret_cast<const char*>(sqlite3_value_text(value)), size_t(sqlite3_value_bytes(value)));
        if (text.size() < 10) {
            sqlite3_result_null(AContext);
            return;
        }
        const std::string day = text.substr(0, 10) + " 00:00:00";
        sqlite3_result_text(AContext, day.c_str(), int(day.size()), SQLITE_TRANSIENT);
    }
}

// sysdate(): the local date and time, "YYYY-MM-DD HH:MM:SS".
void Sysdate(sqlite3_context* AContext, int, sqlite3_value**)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const size_t len = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    sqlite3_result_text(AContext, text, int(len), SQLITE_TRANSIENT);
}

void Exec(sqlite3* ADb, const char* ASql)
{
    char* error = nullptr;
    if (sqlite3_exec(ADb, ASql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

}  // namespace

#ifndef KESTREL_SQLITE_EXTENSION
QString RewriteSysdate(const QString& ASql)
{
    static const QString word = QStringLiteral("sysdate");
    QString out;
    out.reserve(ASql.size() + 16);
    const qsizetype n = ASql.size();
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = ASql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {  // copy a literal or quoted name whole
            qsizetype j = i + 1;
            while (j < n && !(ASql[j] == c && !(j + 1 < n && ASql[j + 1] == c)))
                j += ASql[j] == c ? 2 : 1;
            out += ASql.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (isNameChar(c)) {
            qsizetype j = i;
            while (j < n && isNameChar(ASql[j]))
                ++j;
            const QString name = ASql.mid(i, j - i);
            out += name;
            if (name.compare(word, Qt::CaseInsensitive) == 0 && (i == 0 || ASql[i - 1] != QLatin1Char(':')))
                out += QStringLiteral("()");
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
#endif

int RegisterOracleFunctions(sqlite3* ADb)
{
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(ADb, "nvl", 2, deterministic, nullptr, &Nvl, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(ADb, "bitand", 2, deterministic, nullptr, &BitAnd, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(ADb, "to_char", 1, deterministic, nullptr, &ToChar, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(ADb, "trunc", 1, deterministic, nullptr, &Trunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(ADb, "sysdate", 0, SQLITE_UTF8, nullptr, &Sysdate, nullptr, nullptr, nullptr);
    return rc;
}

void AttachOracleCatalog(sqlite3* ADb)
{
    Exec(ADb, "attach database ':memory:' as sys");
    Exec(ADb,
         "create table sys.all_tables (owner text, table_name text);"
         "create table sys.all_tab_columns (owner text, table_name text, column_name text, column_id integer);"
         "insert into sys.all_tables select 'CMS', upper(name) from main.sqlite_master where type = 'table';"
         "insert into sys.all_tab_columns select 'CMS', upper(m.name), upper(c.name), c.cid + 1 "
         "  from main.sqlite_master m, pragma_table_info(m.name) c where m.type = 'table';");
    // The Retail Pro database is only ever read.
    Exec(ADb, "pragma query_only = 1");
}

}  // namespace kestrel

// What keeps the two engines one store: the same schema, and the choice of
// engine from --db.
#include "backoffice/postgres_store.h"
#include "backoffice/sqlite.h"
#include "backoffice/store_factory.h"
#include "backoffice_fixture.h"

#include <algorithm>

TEST(PostgresUri, APasswordNeverComesOnTheCommandLine) {
    struct Case {
        const char* name;
        std::string uri;
        bool accepted;
    } cases[] = {
        {"user, host, port, database", "postgresql://korvane@db.example:5432/office", true},
        {"short scheme", "postgres://korvane@127.0.0.1/office", true},
        {"parameters without password", "postgresql://korvane@h/office?sslmode=require", true},
        {"no user at all", "postgresql:///office", true},
        {"password after the user", "postgresql://korvane:secret@h/office", false},
        {"empty password is still one", "postgresql://korvane:@h/office", false},
        {"password parameter", "postgresql://korvane@h/office?sslmode=require&password=x", false},
        {"password parameter in capitals", "postgresql://h/office?PASSWORD=x", false},
        {"not a URI", "host=h dbname=office", false},
        // An '@' in the database part is no user part.
        {"at sign after the host", "postgresql://h/of@fice", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bo::PostgresUriProblem(c.uri).empty(), c.accepted)
            << bo::PostgresUriProblem(c.uri);
    }
    // The refusal names where the password goes instead.
    EXPECT_NE(bo::PostgresUriProblem("postgresql://u:p@h/d").find("pgpass"), std::string::npos);
}

TEST(StoreFactory, AFileIsSqliteAndAUriWithAPasswordIsRefusedBeforeConnecting) {
    TemporaryFolder folder;
    const bo::OpenedStore opened = bo::OpenStore((folder.path() / "office.db").string(), {});
    EXPECT_EQ(opened.engine, "sqlite");
    EXPECT_TRUE(opened.dashboard && opened.siteData);
    EXPECT_THROW(bo::OpenStore("postgresql://u:secret@127.0.0.1:1/d", {}), std::runtime_error);
}

#ifdef KORVANE_HAVE_POSTGRES
// Each engine has its own migration list; they must end in the same tables
// and columns, or a query written for one fails on the other.
TEST(StoreEngines, BothMigrationListsMakeTheSameTablesAndColumns) {
    TemporaryFolder folder;
    TestDatabase postgres("postgresql", folder.path());
    if (!postgres.available()) {
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    }
    auto store = postgres.open();
    std::vector<std::string> fromPostgres = static_cast<bo::PostgresStore&>(*store).columns();

    TestDatabase sqlite("sqlite", folder.path());
    sqlite.open();
    bo::sqlite::Database db((folder.path() / "office.db").string());
    auto q = db.query("SELECT m.name || '.' || p.name FROM sqlite_master m "
                      "JOIN pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY 1");
    std::vector<std::string> fromSqlite;
    while (q.next()) {
        fromSqlite.push_back(q.text(0));
    }
    std::sort(fromPostgres.begin(), fromPostgres.end());
    std::sort(fromSqlite.begin(), fromSqlite.end());
    EXPECT_EQ(bo::SqliteStore::currentVersion(), bo::PostgresStore::currentVersion());
    EXPECT_EQ(fromPostgres, fromSqlite);
}
#endif

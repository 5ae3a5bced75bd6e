// What keeps the two engines one store: the same schema, and the choice of
// engine from --db.
#include "backoffice/options.h"
#include "backoffice/postgres_store.h"
#include "backoffice/sqlite.h"
#include "backoffice/store_factory.h"
#include "backoffice_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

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
        {"socket folder as the host", "postgresql://korvane@%2Frun%2Fpostgresql/office", true},
        {"socket folder as a parameter", "postgresql:///office?host=/run/postgresql", true},
        {"password parameter percent-encoded", "postgresql://h/office?pass%77ord=x", false},
        {"... in capitals", "postgresql:///office?host=/run/postgresql&%50ASSWORD=x", false},
        {"a lone percent sign at the end", "postgresql://h/office?application_name=a%", true},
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

TEST(StoreFactory, TheDatabaseAndItsConnectionsFromTheConfigurationFile) {
    TemporaryFolder folder;
    const std::string file = (folder.path() / "office.conf").string();
    std::ofstream(file) << "db = postgresql://korvane@db.example:5432/office\n"
                           "db-connections = 4\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string database;
        int connections; // 0: refused
    } cases[] = {
        {"from the file",
         {"serve", "--config", file},
         "postgresql://korvane@db.example:5432/office",
         4},
        {"the command line wins", {"serve", "--config", file, "--db", "site.db"}, "site.db", 4},
        {"the default", {"serve"}, "korvane-backoffice.db", 8},
        {"no connection at all", {"serve", "--db-connections", "0"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bo::ParsedCommandLine parsed = bo::ParseCommandLine(c.arguments);
        if (c.connections == 0) {
            EXPECT_FALSE(parsed.options);
            EXPECT_EQ(parsed.exitCode, 2);
            continue;
        }
        ASSERT_TRUE(parsed.options) << parsed.output;
        EXPECT_EQ(parsed.options->serve.database, c.database);
        EXPECT_EQ(parsed.options->serve.dbConnections, c.connections);
    }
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

// Texts a handheld or an import may send.
const std::vector<std::string> kAnyTexts = {"",
                                            "plain",
                                            "with \"quotes\"",
                                            "back\\slash",
                                            "\\'; DROP TABLE notes; --",
                                            "{braces}",
                                            "a,b",
                                            " spaced ",
                                            "NULL",
                                            "$1",
                                            "caf\xc3\xa9",
                                            "line\nbreak",
                                            "'; DROP TABLE notes; --"};

// The first statement of a write goes to the database with its BEGIN, its
// values written into the query: they arrive byte for byte all the same.
TEST(StoreEngines, TheFirstStatementOfAWriteCarriesAnyText) {
    TemporaryFolder folder;
    TestDatabase postgres("postgresql", folder.path());
    if (!postgres.available()) {
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    }
    auto store = postgres.open();
    for (size_t i = 0; i < kAnyTexts.size(); ++i) {
        bo::Plant plant;
        plant.code = "T" + std::to_string(i);
        plant.name = kAnyTexts[i];
        store->write([&](bo::StoreTransaction& tx) { tx.insertPlant(plant); });
        EXPECT_EQ(store->begin(false)->plantByCode(plant.code).value().name, kAnyTexts[i]) << i;
    }
}

// An exchange runs as many statements, in as many round trips, on a note of 200
// lines as on one of a few, on a route of 200 notes as on one of six, whether
// it changes one line or all of them; a worker's usual exchanges make one round
// trip, or two when they change something (or read the note a container
// leads to).
class RoundTrips : public OfficeTest {
protected:
    RoundTrips() : OfficeTest("postgresql") {}
};

TEST_F(RoundTrips, AnExchangeRunsAsManyStatementsWhateverTheSizeOfTheNoteOrRoute) {
    auto& pg = static_cast<bo::PostgresStore&>(*store_);
    const bo::Note small = note(bo::DemoNoteNumber(0, 101, 4));
    const bo::Note large = note(bo::DemoNoteNumber(0, 102, 4));
    store_->write([&](bo::StoreTransaction& tx) {
        tx.setActor({std::nullopt, std::nullopt, "2026-03-04T06:00:00.000Z"});
        for (int i = 0; i < 200; ++i) {
            bo::Line line;
            line.noteId = large.id;
            line.position = 100 + i;
            line.productCode = "BULK" + std::to_string(i);
            line.description = "bulk";
            line.ordered = 5;
            tx.insertLine(line);
            bo::Note extra = large;
            extra.number = "88" + std::to_string(1000 + i);
            extra.stop = 10 + i;
            tx.insertNote(extra);
        }
    });
    // The statements of each exchange of a worker's round on `n` as device
    // `device`, every line of the note delivered anew.
    struct Count {
        std::string name;
        std::int64_t statements;
        std::int64_t roundTrips;
        bool operator==(const Count&) const = default;
    };
    const auto round = [&](int device, const bo::Note& n) {
        std::vector<Count> counts;
        const auto measure = [&](const std::string& name, const std::function<void()>& exchange) {
            const bo::PostgresStore::StatementCount before = pg.statementCount();
            exchange();
            const bo::PostgresStore::StatementCount after = pg.statementCount();
            counts.push_back(
                {name, after.statements - before.statements, after.roundTrips - before.roundTrips});
        };
        const std::string dev = std::to_string(device), id = std::to_string(n.id);
        const std::string route = std::to_string(n.routeId);
        const std::string day = store_->begin(false)->route(n.routeId)->deliveryDay;
        measure("list", [&] {
            call("KORVANEPACKINGNOTELIST",
                 RequestDocument("KorvanePackingNoteListRequest", {{"MobileDevice_ID", dev},
                                                                   {"RouteControl_ID", route},
                                                                   {"PlantDepartment_ID", "1"},
                                                                   {"Action", "0"}}));
        });
        measure("routes", [&] {
            EXPECT_EQ(call("KORVANEROUTE",
                           RequestDocument("KorvaneRouteRequest",
                                           {{"MobileDevice_ID", dev}, {"PlantDepartment_ID", "-1"}},
                                           "<ReferenceDate xmlns=\"\"><year>" + day.substr(0, 4) +
                                               "</year><month>" + day.substr(5, 2) +
                                               "</month><day>" + day.substr(8, 2) +
                                               "</day></ReferenceDate><DateType "
                                               "xmlns=\"\">0</DateType>"))
                          ->outcome,
                      "OK");
        });
        measure("open", [&] { EXPECT_EQ(packingNote(device, 0, id)->outcome, "OK"); });
        measure("lines", [&] {
            call("KORVANEPACKINGNOTELINE",
                 RequestDocument("KorvanePackingnoteLineRequest",
                                 {{"MobileDevice_ID", dev}, {"PackingNote_ID", id}}));
        });
        measure("pool", [&] {
            EXPECT_EQ(poolScan(device, n.id, "910000" + dev)->root().child_value("StatusCode"),
                      std::string("30"));
        });
        std::string all;
        for (const bo::Line& line : lines(n.id)) {
            all += R"(<DeliveredLines xmlns=""><PackingNoteLine_ID xmlns="">)" +
                   std::to_string(line.id) + R"(</PackingNoteLine_ID><Delivered xmlns="">)" +
                   std::to_string(line.delivered + 1) + "</Delivered></DeliveredLines>";
        }
        measure("delivered", [&] {
            EXPECT_EQ(call("KORVANEDELIVEREDQUANTITY",
                           RequestDocument("KorvaneDeliveredQuantityRequest",
                                           {{"MobileDevice_ID", dev}, {"PackingNote_ID", id}}, all))
                          ->outcome,
                      "OK");
        });
        measure("container", [&] {
            EXPECT_EQ(containerScan(device, n.id, "205000" + dev + "1")->outcome, "OK");
        });
        measure("count", [&] {
            call("KORVANECOUNT", RequestDocument("KorvaneCountRequest", {{"MobileDevice_ID", dev},
                                                                         {"PackingNote_ID", id}}));
        });
        measure("find container", [&] {
            call("KORVANEPACKINGNOTECONTAINER",
                 RequestDocument(
                     "KorvanePackingNoteContainerRequest",
                     {{"MobileDevice_ID", dev}, {"ContainerIDCode", "205000" + dev + "1"}}));
        });
        measure("leave", [&] { EXPECT_EQ(packingNote(device, 3, "")->outcome, "OK"); });
        return counts;
    };
    const auto few = round(1, small);
    const auto many = round(2, large);
    const std::map<std::string, std::int64_t> roundTrips = {
        {"list", 1},      {"routes", 1}, {"open", 2},           {"lines", 1}, {"pool", 2},
        {"delivered", 2}, {"count", 1},  {"find container", 2}, {"leave", 2}, {"container", 2}};
    for (size_t i = 0; i < many.size(); ++i) {
        SCOPED_TRACE(many[i].name);
        EXPECT_EQ(few[i].statements, many[i].statements);
        EXPECT_EQ(few[i].roundTrips, many[i].roundTrips);
        EXPECT_LE(many[i].statements, 6);
        EXPECT_EQ(many[i].roundTrips, roundTrips.at(many[i].name));
    }
}

// The reads a message names ahead carry the codes a handheld sends as they
// are, whatever the text: a code that is no code is answered as such, never
// as a database that failed.
TEST_F(RoundTrips, ReadsAheadCarryAnyTextAsItIs) {
    const bo::Note n = note(bo::DemoNoteNumber(0, 101, 4));
    ASSERT_EQ(packingNote(1, 0, std::to_string(n.id))->outcome, "OK"); // its plant is known now
    for (const std::string& text : kAnyTexts) {
        SCOPED_TRACE(text);
        for (const auto& reply :
             {poolScan(1, n.id, text), containerScan(1, n.id, text),
              call("KORVANEPACKINGNOTECONTAINER",
                   RequestDocument("KorvanePackingNoteContainerRequest",
                                   {{"MobileDevice_ID", "1"}, {"ContainerIDCode", text}}))}) {
            EXPECT_EQ(reply->message.find(bo::kServerDownMessage), std::string::npos);
        }
    }
}

// Exchanges get the pool's connections in the order they asked: one that
// waits is never passed by one that comes later.
TEST(StoreEngines, PooledConnectionsAreHandedOutInTurn) {
    TemporaryFolder folder;
    TestDatabase postgres("postgresql", folder.path());
    if (!postgres.available()) {
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    }
    bo::PostgresStore pool(postgres.location(), 1);
    auto held = pool.begin(false); // a transaction holds the pool's one connection
    std::mutex mutex;
    std::vector<int> served;
    std::vector<std::thread> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.emplace_back([&, i] {
            auto transaction = pool.begin(false);
            std::lock_guard lock(mutex);
            served.push_back(i);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // in line before the next
    }
    held.reset();
    {
        // Asking again at once: last in line, behind all four.
        auto again = pool.begin(false);
        std::lock_guard lock(mutex);
        served.push_back(4);
    }
    for (std::thread& t : waiting) {
        t.join();
    }
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Arrays carry any text a handheld sends, byte for byte, and NULLs.
TEST(StoreEngines, ArraysCarryAnyTextAndNulls) {
    TemporaryFolder folder;
    TestDatabase postgres("postgresql", folder.path());
    if (!postgres.available()) {
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    }
    const std::vector<std::string>& texts = kAnyTexts;
    const std::vector<std::optional<std::int64_t>> numbers = {1, std::nullopt, -7,
                                                              9223372036854775807LL};
    auto store = postgres.open();
    auto& pg = static_cast<bo::PostgresStore&>(*store);
    pg.session(false, [&](bo::PostgresStore::Session& db) {
        const auto t = db.rows("SELECT unnest($1::TEXT[])", {bo::PostgresArray(texts)});
        ASSERT_EQ(t.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(t[i].values.at(0), texts[i]) << i;
        }
        const auto n = db.rows("SELECT unnest($1::BIGINT[])", {bo::PostgresArray(numbers)});
        ASSERT_EQ(n.size(), numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(n[i].optionalInteger(0), numbers[i]) << i;
        }
    });
}

// A connection the database ended (a restart, an administrator) fails the
// exchange that meets it as a fault, not as a lost race to run again, and is
// not handed out again: the next exchange gets a new one and finds it all.
TEST(StoreEngines, AConnectionTheDatabaseEndedIsNotHandedOutAgain) {
    TemporaryFolder folder;
    TestDatabase postgres("postgresql", folder.path());
    if (!postgres.available()) {
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    }
    bo::PostgresStore pool(postgres.location(), 1);
    const auto backend = [&](bo::PostgresStore& store) {
        std::string pid;
        store.session(false, [&](bo::PostgresStore::Session& db) {
            pid = db.rows("SELECT pg_backend_pid()::TEXT", {}).at(0).text(0);
        });
        return pid;
    };
    const std::string ended = backend(pool);
    bo::PostgresStore administrator(postgres.location(), 1);
    administrator.session(false, [&](bo::PostgresStore::Session& db) {
        EXPECT_EQ(db.rows("SELECT pg_terminate_backend($1::INT, 10000)::TEXT", {ended})
                      .at(0)
                      .text(0),
                  "true");
    });
    bo::Plant plant;
    plant.code = "AFTER";
    plant.name = "after the end";
    const auto insert = [&] { pool.write([&](bo::StoreTransaction& tx) { tx.insertPlant(plant); }); };
    try {
        insert();
        ADD_FAILURE() << "a write on the ended connection succeeded";
    } catch (const bo::StoreConflict& e) {
        ADD_FAILURE() << "an ended connection taken for a lost race: " << e.what();
    } catch (const std::exception&) {
    }
    insert();
    EXPECT_NE(backend(pool), ended);
    EXPECT_EQ(pool.begin(false)->plantByCode("AFTER").value().name, "after the end");
}
#endif

#include "backoffice/dashboard_sqlite.h"
#ifdef KORVANE_HAVE_POSTGRES
#include "backoffice/dashboard_postgres.h"
#endif

#include <numeric>

namespace {

using DashboardEngines = EngineTest;

std::unique_ptr<bo::DashboardQueries> queriesOf(const std::string& engine, bo::Store& store) {
#ifdef KORVANE_HAVE_POSTGRES
    if (engine == "postgresql") {
        return std::make_unique<bo::PostgresDashboardQueries>(
            static_cast<bo::PostgresStore&>(store));
    }
#endif
    return std::make_unique<bo::SqliteDashboardQueries>(static_cast<bo::SqliteStore&>(store));
}

int sum(const std::array<int, 24>& hours) {
    return std::accumulate(hours.begin(), hours.end(), 0);
}

} // namespace

// A handheld's work on a note, as each engine's dashboard queries show it:
// the counters and stamps the triggers keep, and what the pages list.
TEST_P(DashboardEngines, TheWorkOfAHandheldShowsTheSameOnEitherEngine) {
    const bo::Note n = note(bo::DemoNoteNumber(0, 101, 4));
    ASSERT_EQ(packingNote(1, 0, std::to_string(n.id))->outcome, "OK");
    ASSERT_EQ(containerScan(1, n.id, "20500001")->outcome, "OK");
    ASSERT_EQ(poolScan(1, n.id, "9100001")->outcome, "OK");
    const bo::Line first = lines(n.id).front();
    ASSERT_EQ(delivered(1, n.id, {{first.id, first.ordered - 1}})->outcome, "OK");
    const auto queries = queriesOf(GetParam(), *store_);
    queries->saveActivity({{1, "2026-03-04T08:00:00.000Z", "KORVANEPOOLSCAN", 1}});

    const bo::Id route = routeId(101);
    const auto routes = queries->routes(1, kDay);
    const auto found = std::find_if(routes.begin(), routes.end(),
                                    [&](const bo::DashboardRoute& r) { return r.id == route; });
    ASSERT_NE(found, routes.end());
    EXPECT_EQ(found->newNotes + found->inProgress + found->done, 6);
    EXPECT_EQ(found->inProgress, 2); // stop 3 of the demo, and this one
    // The database's time, written alike by both engines.
    EXPECT_EQ(found->lastActivity.size(), std::string("2026-03-04T08:00:00.000Z").size());
    EXPECT_EQ(found->lastActivity.back(), 'Z');

    const auto notes = queries->routeNotes(1, route);
    ASSERT_TRUE(notes);
    const auto worked = std::find_if(notes->second.begin(), notes->second.end(),
                                     [&](const bo::DashboardNote& d) { return d.id == n.id; });
    ASSERT_NE(worked, notes->second.end());
    EXPECT_EQ(worked->heldBy, "HH01");
    EXPECT_FALSE(worked->heldFrom.empty());
    EXPECT_EQ(worked->employee, "Anna Berger");
    EXPECT_EQ(worked->containers, std::vector<std::string>{"20500001"});
    EXPECT_EQ(worked->lines.size(), lines(n.id).size());

    const auto handhelds = queries->handhelds(1);
    ASSERT_FALSE(handhelds.empty());
    EXPECT_EQ(handhelds.front().code, "HH01");
    EXPECT_EQ(handhelds.front().note, n.number);
    EXPECT_EQ(handhelds.front().lastFunction, "KORVANEPOOLSCAN");

    const bo::HourlyScans scans = queries->scansPerHour(1, kDay);
    EXPECT_EQ(sum(scans.containers), 1);
    EXPECT_EQ(sum(scans.poolItems), 1);
    EXPECT_EQ(sum(scans.quantities), 1)
        << "the quantity saved right after the pool scan counts, the scan's own count does not";
    EXPECT_GT(scans.notes, 0);
    EXPECT_FALSE(queries->plants().empty());
    EXPECT_EQ(queries->departments(1).size(), 3u);
    EXPECT_EQ(queries->printFile(1, 999999), "");

    // A change made elsewhere (another instance, an import in another
    // process) reaches the pages through the database's marker.
    const std::uint64_t before = queries->changeMarker();
    if (std::string(GetParam()) == "sqlite") { // a PostgreSQL server is shared by the tests
        EXPECT_EQ(queries->changeMarker(), before) << "nothing changed";
    }
    ASSERT_EQ(containerScan(1, n.id, "20500002")->outcome, "OK");
    EXPECT_GT(queries->changeMarker(), before);
}

// The scans of a day that changes to summer time fall into the hours of the
// clock as it read at each scan, whatever the offset is today.
TEST_P(DashboardEngines, ScansOfADaylightSavingDayFallIntoTheirOwnHours) {
    const char* const zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "Europe/Amsterdam", 1);
    tzset();
    database_.execute(
        "INSERT INTO routes(plant_id, department_id, number, description, production_day, "
        "delivery_day) SELECT plant_id, id, 999, 'summer', '2026-03-28', '2026-03-29' FROM "
        "departments WHERE plant_id = 1 ORDER BY id LIMIT 1");
    // 01:30 winter time, 03:30 and 14:00 summer time (the clocks go from 02:00 to 03:00).
    database_.execute("INSERT INTO scan_events(route_id, kind, at) SELECT id, 0, t.at FROM routes, "
                      "(SELECT '2026-03-29T00:30:00.000Z' AS at UNION ALL SELECT "
                      "'2026-03-29T01:30:00.000Z' UNION ALL SELECT '2026-03-29T12:00:00.000Z') t "
                      "WHERE number = 999");
    const bo::HourlyScans scans = queriesOf(GetParam(), *store_)->scansPerHour(1, "2026-03-29");
    if (zone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    std::vector<int> hours;
    for (int hour = 0; hour < 24; ++hour) {
        hours.insert(hours.end(), static_cast<std::size_t>(scans.containers[hour]), hour);
    }
    EXPECT_EQ(hours, (std::vector<int>{1, 3, 14}));
}

INSTANTIATE_TEST_SUITE_P(Engines, DashboardEngines, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param); });

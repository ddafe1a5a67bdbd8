// The store against both of its kinds: what the windows do with it (list,
// read, add, update, delete), two clients at once (a stale write refused,
// a change seen by the other), the postal list, and a server going away.

#include "storetest.h"

#include "data/pgconnection.h"
#include "data/pgstore.h"
#include "data/sqlitestore.h"
#include "customer/kanafilter.h"
#include "postal/postalupdate.h"
#include <QFile>
#include "data/sqlitedb.h"
#include "text/cp932.h"

#include <QElapsedTimer>
#include <algorithm>

using namespace tessolo::store;
using storetest::customerValues;
using storetest::Kind;
using storetest::StoreTest;
namespace col = tessolo::customer::col;

namespace {

QStringList readingsOf(const QList<CustomerRow>& rows)
{
    QStringList out;
    for (const CustomerRow& r : rows)
        out << r.values[col::PersonKana];
    return out;
}

PostalSource linesOf(const QList<PostalValues>& lines)
{
    auto at = std::make_shared<qsizetype>(0);
    return [lines, at](PostalValues& next) {
        if (*at >= lines.size())
            return false;
        next = lines[(*at)++];
        return true;
    };
}

PostalValues addressLine(const QString& code, const QString& town)
{
    return {QStringLiteral("13101"),
            code.left(3),
            code,
            QStringLiteral("ﾄｳｷｮｳﾄ"),
            QStringLiteral("ﾁﾖﾀﾞｸ"),
            QStringLiteral("ﾏﾙﾉｳﾁ"),
            QStringLiteral("東京都"),
            QStringLiteral("千代田区"),
            town};
}

} // namespace

TEST_P(StoreTest, KeepsWhatIsTypedAndGivesItBack)
{
    auto s = store();
    CustomerValues v = customerValues(QStringLiteral("1"));
    v[col::CompanyName] = QStringLiteral("O'Brien\t商会 \\ 100%");
    v[col::Memo] = QStringLiteral("一行目\r\n二行目");
    v[col::Town] = QStringLiteral("丸の内①－２〜３髙"); // NEC and IBM extensions
    v[col::Building] = QString();
    const CustomerRow added = s->insertCustomer(v);
    EXPECT_GT(added.key, 0);
    EXPECT_EQ(added.values, v);

    // What code page 932 cannot hold is kept as '?', as in the file.
    CustomerValues odd = customerValues(QStringLiteral("2"));
    odd[col::PersonName] = QStringLiteral("Zoë 😀 鷗髙");
    const CustomerRow second = s->insertCustomer(odd);
    EXPECT_EQ(second.values[col::PersonName], QStringLiteral("Zo? ? ?髙"));

    auto other = store();
    const auto read = other->customer(added.key);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->values, v);
    EXPECT_EQ(other->customers().size(), 2);
    EXPECT_FALSE(other->customer(added.key + 1000).has_value());
}

TEST_P(StoreTest, ListsInTheFilesKanaOrder)
{
    // Hiragana read as katakana, the empty reading first, ties by bytes:
    // the order the file's collate kana gives, which the server must match.
    const QStringList readings = {QStringLiteral("タナカ"),   QStringLiteral("すずき"), QStringLiteral("スズキ"),
                                  QStringLiteral(""),         QStringLiteral("アオキ"), QStringLiteral("ｱｵｷ"),
                                  QStringLiteral("ワタナベ"), QStringLiteral("さとう"), QStringLiteral("ガンマ"),
                                  QStringLiteral("カンマ"),   QStringLiteral("ヴィ"),   QStringLiteral("ABC")};
    auto s = store();
    QTemporaryDir dir;
    TSqliteStore file(dir.path() + QStringLiteral("/order.db"));
    file.ensureSchema();
    for (qsizetype i = 0; i < readings.size(); ++i) {
        s->insertCustomer(customerValues(QString::number(i), readings[i]));
        file.insertCustomer(customerValues(QString::number(i), readings[i]));
    }
    const QStringList got = readingsOf(s->customers());
    EXPECT_EQ(got, readingsOf(file.customers()));
    EXPECT_EQ(got.first(), QString());
    EXPECT_LT(got.indexOf(QStringLiteral("さとう")), got.indexOf(QStringLiteral("すずき")));
    EXPECT_LT(got.indexOf(QStringLiteral("すずき")), got.indexOf(QStringLiteral("タナカ")));
}

TEST_P(StoreTest, KanaRowsAreTheFilesRows)
{
    // The roster chooses a server's kana rows itself; each must hold the
    // customers the file's glob query gives.
    const QStringList readings = {QStringLiteral("アオキ"), QStringLiteral("あおき"),   QStringLiteral("ガンマ"),
                                  QStringLiteral("ゼンダ"), QStringLiteral("ぜんだ"),   QStringLiteral("ヴィラ"),
                                  QStringLiteral("ンジャ"), QStringLiteral("ｱｵｷ"),      QStringLiteral(""),
                                  QStringLiteral("ABC"),    QStringLiteral("ワタナベ"), QStringLiteral("ヲノ"),
                                  QStringLiteral("ッテ"),   QStringLiteral("ャマ")};
    auto s = store();
    QTemporaryDir dir;
    const QString filePath = dir.path() + QStringLiteral("/rows.db");
    TSqliteStore file(filePath);
    file.ensureSchema();
    for (qsizetype i = 0; i < readings.size(); ++i) {
        s->insertCustomer(customerValues(QString::number(i), readings[i]));
        file.insertCustomer(customerValues(QString::number(i), readings[i]));
    }
    const QList<CustomerRow> all = s->customers();
    tessolo::TSQLiteDatabase db(filePath);
    for (int code = 0; code < int(tessolo::kana::codes().size()); ++code) {
        QStringList fromFile;
        const auto table = db.GetTable(tessolo::cp932::encode(tessolo::kana::queryText(code)));
        for (table->MoveFirst(); !table->Eof(); table->Next())
            fromFile << table->NamedFieldAsString(QStringLiteral("person_kana"));
        QStringList chosen;
        for (const CustomerRow& r : all) {
            if (tessolo::kana::inKanaRow(code, r.values[col::PersonKana]))
                chosen << r.values[col::PersonKana];
        }
        EXPECT_EQ(chosen, fromFile) << "kana code " << code;
    }
}

TEST_P(StoreTest, StaleUpdateOrDeleteIsRefusedAndTheOtherRowStays)
{
    auto mine = store();
    auto theirs = store();
    const CustomerRow loaded = mine->insertCustomer(customerValues(QStringLiteral("a")));
    const CustomerRow seenByThem = *theirs->customer(loaded.key);

    const CustomerRow changed = theirs->updateCustomer(seenByThem, customerValues(QStringLiteral("theirs")));
    EXPECT_EQ(changed.key, loaded.key);

    try {
        mine->updateCustomer(loaded, customerValues(QStringLiteral("mine")));
        FAIL() << "a stale update was written";
    } catch (const EConflict& e) {
        EXPECT_EQ(e.message(), QStringLiteral("この顧客は他で変更または削除されました。"));
    }
    EXPECT_THROW(mine->deleteCustomer(loaded), EConflict);
    EXPECT_EQ(mine->customer(loaded.key)->values, customerValues(QStringLiteral("theirs")));

    // Loaded again, the same client writes; twice in a row, as a user
    // pressing 更新 twice does, each time with the row it got back.
    const CustomerRow fresh = *mine->customer(loaded.key);
    const CustomerRow once = mine->updateCustomer(fresh, customerValues(QStringLiteral("mine")));
    const CustomerRow twice = mine->updateCustomer(once, customerValues(QStringLiteral("again")));
    EXPECT_EQ(theirs->customer(loaded.key)->values, twice.values);

    // A row deleted elsewhere cannot be updated or deleted again.
    theirs->deleteCustomer(*theirs->customer(loaded.key));
    EXPECT_THROW(mine->updateCustomer(twice, customerValues(QStringLiteral("x"))), EConflict);
    EXPECT_THROW(mine->deleteCustomer(twice), EConflict);
    EXPECT_TRUE(mine->customers().isEmpty());
}

// The roster's group commands and the deletion of chosen rows: more keys
// than one statement of the file takes, a key gone meanwhile, another
// client's change kept, and a failure half way leaving every row as it was.
TEST_P(StoreTest, ChosenRowsChangeAndGoAllOrNone)
{
    auto mine = store();
    auto theirs = store();
    QList<CustomerValues> values;
    for (int i = 0; i < 1200; ++i)
        values << customerValues(QString::number(i));
    mine->insertCustomers(values);
    QList<qint64> keys;
    for (const CustomerRow& row : mine->customers())
        keys << row.key;
    std::sort(keys.begin(), keys.end());
    const CustomerRow other = *theirs->customer(keys[900]);
    CustomerValues theirChange = other.values;
    theirChange[col::Memo] = QStringLiteral("電話は午後");
    theirs->updateCustomer(other, theirChange);

    const auto tagged = [](const CustomerValues& stored) -> std::optional<CustomerValues> {
        CustomerValues after = stored;
        after[col::Memo] += QStringLiteral(" #展示会");
        return after;
    };
    int seen = 0;
    EXPECT_THROW(mine->updateCustomers(keys,
                                       [&](const CustomerValues& stored) {
                                           if (++seen == 800)
                                               throw tessolo::TessoloError(QStringLiteral("half way"));
                                           return tagged(stored);
                                       }),
                 tessolo::TessoloError);
    for (const CustomerRow& row : theirs->customers())
        ASSERT_FALSE(row.values[col::Memo].contains(QStringLiteral("展示会"))) << row.key;

    EXPECT_EQ(mine->updateCustomers(keys + QList<qint64>{keys.last() + 1000}, tagged), 1200);
    EXPECT_EQ(theirs->customer(keys[900])->values[col::Memo], QStringLiteral("電話は午後 #展示会"));
    CustomerValues expected = values[3];
    expected[col::Memo] += QStringLiteral(" #展示会");
    EXPECT_EQ(theirs->customer(keys[3])->values, expected);
    // A change that gives the stored values back writes nothing.
    EXPECT_EQ(mine->updateCustomers(keys, [](const CustomerValues& v) { return std::optional(v); }), 0);

    theirs->deleteCustomers({keys[0]});
    EXPECT_EQ(mine->deleteCustomers(keys.mid(0, 700)), 699);
    EXPECT_EQ(theirs->customers().size(), 500);
    EXPECT_FALSE(theirs->customer(keys[699]));
    EXPECT_TRUE(theirs->customer(keys[700]));
}

TEST_P(StoreTest, SitesAreKeptInTheOrderAddedWithTheSameConflictCheck)
{
    auto mine = store();
    auto theirs = store();
    SiteValues head;
    head.fill(QStringLiteral("本社"));
    SiteValues branch;
    branch.fill(QStringLiteral("支店"));
    const SiteRow first = mine->insertSite(head);
    mine->insertSite(branch);
    const QList<SiteRow> sites = theirs->sites();
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].values, head);
    EXPECT_EQ(sites[1].values, branch);

    SiteValues moved = head;
    moved[tessolo::ourcompany::col::City] = QStringLiteral("大阪市");
    theirs->updateSite(sites[0], moved);
    EXPECT_THROW(mine->updateSite(first, head), EConflict);
    EXPECT_THROW(mine->deleteSite(first), EConflict);
    mine->deleteSite(mine->sites()[1]);
    ASSERT_EQ(theirs->sites().size(), 1);
    EXPECT_EQ(theirs->sites()[0].values, moved);
}

TEST_P(StoreTest, AChangeIsSeenByTheOtherWithinTwoSeconds)
{
    auto mine = store();
    auto theirs = store();
    EXPECT_FALSE(theirs->waitForChange(0)); // starts watching
    EXPECT_FALSE(mine->waitForChange(0));

    QElapsedTimer clock;
    clock.start();
    mine->insertCustomer(customerValues(QStringLiteral("new")));
    EXPECT_TRUE(theirs->waitForChange(2000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(theirs->customers().size(), 1);
    // A client's own writes are no news to itself.
    EXPECT_FALSE(mine->waitForChange(200));

    theirs->deleteCustomer(theirs->customers().first());
    EXPECT_TRUE(mine->waitForChange(2000));
    EXPECT_FALSE(theirs->waitForChange(200));
}

TEST_P(StoreTest, BulkInsertIsAllOrNothing)
{
    auto s = store();
    QList<CustomerValues> rows;
    for (int i = 0; i < 2500; ++i)
        rows << customerValues(QString::number(i));
    rows[1234][col::Memo] = QStringLiteral("タブ\tと改行\nと\\");
    EXPECT_EQ(s->insertCustomers(rows), 2500);
    const QList<CustomerRow> stored = s->customers();
    ASSERT_EQ(stored.size(), 2500);
    const auto it = std::find_if(stored.begin(), stored.end(),
                                 [](const CustomerRow& r) { return r.values[col::PersonName] == "person_name1234"; });
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->values, rows[1234]);
}

TEST_P(StoreTest, PostalListLoadsWholeOrKeepsTheOldRows)
{
    auto s = store();
    EXPECT_FALSE(s->postalListLoaded());
    const QList<PostalValues> list = {
        addressLine(QStringLiteral("1000005"), QStringLiteral("丸の内（次のビルを除く）")),
        addressLine(QStringLiteral("1000005"), QStringLiteral("丸の内（ＪＰタワー）")),
        addressLine(QStringLiteral("1000001"), QStringLiteral("千代田")),
        {QStringLiteral("13101"), QStringLiteral("100  "), QStringLiteral("1008111"), QString(),
         QStringLiteral("ｸﾅｲﾁｮｳ"), QStringLiteral("宮内庁"), QStringLiteral("東京都"), QStringLiteral("千代田区"),
         QStringLiteral("千代田１－１")},
    };
    EXPECT_EQ(s->loadPostalList(PostalKind::Addresses, linesOf(list)), 4);
    EXPECT_TRUE(s->postalListLoaded());

    auto other = store();
    const QList<tessolo::postal::PostalAddress> found = other->postalAddresses(QStringLiteral("1000005"));
    QTemporaryDir dir;
    TSqliteStore file(dir.path() + QStringLiteral("/p.db"));
    file.ensureSchema();
    file.loadPostalList(PostalKind::Addresses, linesOf(list));
    EXPECT_EQ(found, file.postalAddresses(QStringLiteral("1000005")));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.last().town, QStringLiteral("丸の内"));
    EXPECT_TRUE(other->postalAddresses(QStringLiteral("9999999")).isEmpty());
    // Many codes at once (an import's check) answer as one by one; a code
    // from a user's file may hold anything.
    const QSet<QString> codes{QStringLiteral("1000005"), QStringLiteral("1000001"), QStringLiteral("1008111"),
                              QStringLiteral("9999999"), QStringLiteral("1\"0,0}5'")};
    const TStore::PostalAddressesByCode together = other->postalAddressesOf(codes);
    ASSERT_EQ(together.size(), codes.size());
    for (const QString& code : codes)
        EXPECT_EQ(together.value(code), other->postalAddresses(code)) << code.toStdString();
    EXPECT_FALSE(together.value(QStringLiteral("1000005")).isEmpty());
    if (GetParam() == Kind::File) {
        // A file that could not take the postal index answers the same.
        tessolo::TSQLiteDatabase(filePath()).ExecSQL("drop index m_postal_postal_code2");
        EXPECT_EQ(other->postalAddressesOf(codes), together);
    }

    // A list that fails half way leaves the old rows for everyone.
    int given = 0;
    const auto failing = [&](PostalValues& next) {
        if (++given == 3)
            throw tessolo::EListIndexError(8);
        next = addressLine(QStringLiteral("5300001"), QStringLiteral("梅田"));
        return true;
    };
    EXPECT_THROW(s->loadPostalList(PostalKind::Addresses, failing), tessolo::EListIndexError);
    EXPECT_EQ(other->postalAddresses(QStringLiteral("1000001")).size(), 1);
    EXPECT_TRUE(other->postalAddresses(QStringLiteral("5300001")).isEmpty());

    // An address list replaces the address rows only; the business row stays.
    s->loadPostalList(PostalKind::Addresses, linesOf({addressLine(QStringLiteral("5300001"), QStringLiteral("梅田"))}));
    EXPECT_TRUE(other->postalAddresses(QStringLiteral("1000001")).isEmpty());
    EXPECT_EQ(other->postalAddresses(QStringLiteral("5300001")).size(), 1);
    EXPECT_EQ(other->postalAddresses(QStringLiteral("1008111")).size(), 1);
    const auto business = other->postalBusiness(QStringLiteral("1008111"));
    ASSERT_TRUE(business);
    EXPECT_EQ(business->name, QStringLiteral("宮内庁"));
    EXPECT_EQ(business->reading, QStringLiteral("ｸﾅｲﾁｮｳ"));
    EXPECT_FALSE(other->postalBusiness(QStringLiteral("5300001")));
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values(Kind::File, Kind::Server), storetest::kindName);

TEST(ServerStore, AServerThatWentAwayIsSaidInJapaneseAndTheNextTryWorks)
{
    std::unique_ptr<storetest::ScratchDatabase> db;
    STORETEST_NEED_SERVER(db);
    TPgStore s(db->uri());
    const CustomerRow loaded = s.insertCustomer(customerValues(QStringLiteral("a")));

    // The server ends this client's connection, as a restart of the server
    // or a dropped network does.
    db->exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'tessolo' and "
             "datname = current_database() and pid <> pg_backend_pid()");
    try {
        s.updateCustomer(loaded, customerValues(QStringLiteral("typed")));
        FAIL() << "the update claimed to be saved";
    } catch (const EServerUnavailable& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("接続が切れました"))) << e.what();
    }
    // 更新 again: connected anew, the row the window still holds is written.
    const CustomerRow written = s.updateCustomer(loaded, customerValues(QStringLiteral("typed")));
    EXPECT_EQ(written.values, customerValues(QStringLiteral("typed")));
}

TEST(ServerStore, AServerThatCannotBeReachedIsSaidInJapanese)
{
    // Port 1 on the loopback: nothing listens there.
    try {
        TPgStore s(QStringLiteral("postgresql://tessolo:secret@127.0.0.1:1/none"));
        FAIL() << "connected to nothing";
    } catch (const EServerUnavailable& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("接続できません"))) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << "the password is shown";
    }
}

TEST(ServerStore, PostalUpdateReplacesTheServersListInOneTransaction)
{
    std::unique_ptr<storetest::ScratchDatabase> db;
    STORETEST_NEED_SERVER(db);
    setCurrent(std::make_unique<TPgStore>(db->uri()));
    struct Reset {
        ~Reset() { setCurrent(nullptr); }
    } reset;
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QString& text) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tessolo::cp932::encode(text));
        return path;
    };
    const QString good = write(
        QStringLiteral("good.csv"),
        QStringLiteral(
            "13101,\"100  \",\"1000005\",\"ﾄｳｷｮｳﾄ\",\"ﾁﾖﾀﾞｸ\",\"ﾏﾙﾉｳﾁ\",\"東京都\",\"千代田区\",\"丸の内\"\r\n"
            "27127,\"530  \",\"5300001\",\"ｵｵｻｶﾌ\",\"ｵｵｻｶｼｷﾀｸ\",\"ｳﾒﾀﾞ\",\"大阪府\",\"大阪市北区\",\"梅田\"\r\n"));
    const auto result = tessolo::postalupdate::run(good);
    EXPECT_EQ(result.rows, 2);
    TPgStore other(db->uri());
    ASSERT_EQ(other.postalAddresses(QStringLiteral("5300001")).size(), 1);
    EXPECT_EQ(other.postalAddresses(QStringLiteral("5300001")).first().city, QStringLiteral("大阪市北区"));

    // A short line stops the update; every PC keeps the old list.
    const QString bad =
        write(QStringLiteral("bad.csv"),
              QStringLiteral("01101,\"060  \",\"0600000\",\"ﾎｯｶｲﾄﾞｳ\",\"ｻｯﾎﾟﾛｼ\",\"\",\"北海道\",\"札幌市\",\"\"\r\n"
                             "01101,\"060  \",\"0600001\",\"ﾎｯｶｲﾄﾞｳ\"\r\n"));
    EXPECT_THROW(tessolo::postalupdate::run(bad), tessolo::EListIndexError);
    EXPECT_EQ(other.postalAddresses(QStringLiteral("1000005")).size(), 1);
    EXPECT_TRUE(other.postalAddresses(QStringLiteral("0600000")).isEmpty());
}

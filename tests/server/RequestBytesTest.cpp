#include "ServerTestSupport.h"

#include <functional>

namespace {

const std::string json = "application/json";
const std::string form = "application/x-www-form-urlencoded";

std::string hostOf(const SimServer& server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

// Header list as sent: Host first, the operation's headers in its order, and Content-Length
// last when there is a body.
Headers sent(const SimServer& server, Headers listed, std::optional<size_t> bodyLength)
{
    Headers all{{"Host", hostOf(server)}};
    all.insert(all.end(), listed.begin(), listed.end());
    if (bodyLength)
        all.emplace_back("Content-Length", std::to_string(*bodyLength));
    return all;
}

} // namespace

// Every request type, in both server modes: method, address, header names, values and order, body.
class RequestBytes : public ServerFixture, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        stationState().ServerMode = qint16(GetParam());
        stationState().AuthToken = QStringLiteral("tok-1");
    }
    SimServer& velora() { return GetParam() == 1 ? lan : cloud; }
    SimServer& login() { return GetParam() == 1 ? lanLogin : cloud; }

    // The one request the action made, on the one server that should have seen it.
    SimRecordedRequest only(SimServer& server, const std::function<void()>& action)
    {
        for (SimServer* s : {&cloud, &lan, &lanLogin})
            s->clearRequests();
        action();
        const auto seen = server.requests();
        EXPECT_EQ(seen.size(), 1u);
        for (SimServer* s : {&cloud, &lan, &lanLogin}) {
            if (s != &server) {
                EXPECT_TRUE(s->requests().empty());
            }
        }
        return seen.empty() ? SimRecordedRequest{} : seen.front();
    }
};

TEST_P(RequestBytes, ServerStatusIsAGetWithABody)
{
    model().Text8->setText(QStringLiteral("LOT1-05"));
    const auto r = only(velora(), [&] { client->CheckServerStatus(); });
    const std::string body = R"({"Status":"LOT1-05"})";
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/getServerStatus");
    EXPECT_EQ(r.headers, sent(velora(), {{"Content-Type", json}, {"Accept", json}}, body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, TestGetAsksTheBaseAddressItself)
{
    const auto r = only(velora(), [&] { client->TestServerGet(); });
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/");
    EXPECT_EQ(r.headers, sent(velora(), {{"Accept", json}}, std::nullopt));
    EXPECT_EQ(r.body, "");
}

TEST_P(RequestBytes, LoginGoesToTheLoginAddress)
{
    stationState().CompanyCode = QStringLiteral("ozb");
    const auto r = only(login(), [&] { client->Login(); });
    const std::string body = R"({"companyName":"ozb","password":"Pnk4Morvatel9##","username":"auditor" })";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/account/velora-login");
    EXPECT_EQ(r.headers, sent(login(), {{"Content-Type", json}, {"Accept", json}}, body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, LotCodeRequestCarriesTheBearerLast)
{
    model().Text8->setText(QStringLiteral("LOT123-7.2"));
    velora().setRequireAuth(false);
    const auto r = only(velora(), [&] { client->GenerateLotCode(); });
    const std::string body = R"({"lotCode":"LOT123-7.2"})";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/diamond/generateLotCode");
    EXPECT_EQ(r.headers,
              sent(velora(), {{"Content-Type", json}, {"Accept", json}, {"Authorization", "Bearer tok-1"}},
                   body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, BeforeAnyLoginTheBearerIsBare)
{
    stationState().AuthToken.clear();
    const auto r = only(velora(), [&] { client->GenerateLotCode(); });
    EXPECT_EQ(r.header("Authorization"), "Bearer ");
}

TEST_P(RequestBytes, RegistrationUpload)
{
    writeSpectrum(QStringLiteral("VL1-3-01-ROUGH.dpt"), "1000,0.5\r\n1001,0.6\r\n");
    stationState().MeasurementIndex = 0;
    velora().setRequireAuth(false);
    const auto r = only(velora(), [&] { client->UploadRegistrationScan(); });
    const std::string body = R"({"machineId":"VEL-07","Product_Ver":"2.4.1","Opus_Ver":"8.8.4",)"
                             R"("name":"VL1-3-01-ROUGH.dpt","points":"1000,0.5\r\n1001,0.6\r\n",)"
                             R"("licenseId":1,"id":"12345-1"})";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/diamond/UploadDiaMain");
    EXPECT_EQ(r.headers,
              sent(velora(), {{"Authorization", "Bearer tok-1"}, {"Content-Type", json}}, body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, SubmitMainFiles)
{
    stationState().ScanIds = {QStringLiteral("S-1"), QStringLiteral("S-2"), QStringLiteral("S-3")};
    model().Text6->setText(QStringLiteral("3"));
    const auto r = only(velora(), [&] { client->SubmitMainFiles(); });
    const std::string body = "{\r\n\"scanIds\":[\"S-1\",\"S-2\",\"S-3\"] }";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/diamond/submitMainFiles");
    EXPECT_EQ(r.headers,
              sent(velora(), {{"Authorization", "Bearer tok-1"}, {"Content-Type", json}}, body.size()));
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(stationState().MeasurementIndex, 2);
}

TEST_P(RequestBytes, QueryUpload)
{
    writeSpectrum(QStringLiteral("VL1-3-02-POLISH-ROUGH.dpt"), "1000,0.5\r\n");
    stationState().LotCode = QStringLiteral("VL1");
    stationState().StageName = QStringLiteral("POLISH-ROUGH");
    stationState().MeasurementIndex = 1;
    velora().setRequireAuth(false);
    const auto r = only(velora(), [&] { client->UploadQueryScan(); });
    const std::string body = R"({"machineId":"VEL-07","Product_Ver":"2.4.1","Opus_Ver":"8.8.4",)"
                             R"("name":"VL1-3-02-POLISH-ROUGH.dpt","points":"1000,0.5\r\n\r",)"
                             R"("base":"VL1","isMain":false,"stage":"POLISH-ROUGH"})";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/diamond/addTransactionLog");
    EXPECT_EQ(r.headers,
              sent(velora(), {{"Authorization", "Bearer tok-1"}, {"Content-Type", json}}, body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, PublishTransactionIds)
{
    stationState().ScanIds[0] = QStringLiteral("T1");
    stationState().ScanIds[1] = QStringLiteral("T2");
    model().Text6->setText(QStringLiteral("2"));
    const auto r = only(velora(), [&] { client->PublishTransactionIds(); });
    const std::string body = "{\"machineId\":\"VEL-07\",\"Product_Ver\":\"2.4.1\",\"Opus_Ver\":\"8.8.4\","
                             "\"transactionIds\":[\"T1\",\"T2\"],\r\n\"remark\":\"VEL-07\",\r\n"
                             "\"expected_result\":\"NOT KNOW\"\r\n}";
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/diamond/publishNewAddedTransactionIds");
    EXPECT_EQ(r.headers,
              sent(velora(), {{"Authorization", "Bearer tok-1"}, {"Content-Type", json}}, body.size()));
    EXPECT_EQ(r.body, body);
}

TEST_P(RequestBytes, MachineStatusSendsSixReportsEachOnItsOwnConnection)
{
    StationState& s = stationState();
    s.PeakAmplitude = 0.4125;
    s.Temperature = QStringLiteral("24.8");
    s.RelativeHumidity = QStringLiteral("38.5");
    s.AbsoluteHumidity = QStringLiteral("7.9");
    model().Text11->setText(QStringLiteral("Instrument OK"));
    model().Shape1->setColour(65280);
    velora().clearRequests();
    client->SendMachineStatus();
    const auto seen = velora().requests();
    ASSERT_EQ(seen.size(), 6u);
    const std::string head = R"({"machineId":"VEL-07","Product_Ver":"2.4.1","Opus_Ver":"8.8.4","action":)";
    const std::vector<std::string> bodies{
        head + R"("PEAK_VALUE","value":0.4125 })",      head + R"("Temperature","value":24.8 })",
        head + R"("Relative-Humidity","value":38.5 })", head + R"("Absolute-Humidity","value":7.9 })",
        head + R"("Status","value":"Instrument OK" })", head + R"("Machine_Status","value":"GREEN" })"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].target, "/diamond/machineStatus");
        EXPECT_EQ(seen[i].headers,
                  sent(velora(),
                       {{"Authorization", "Bearer tok-1"}, {"Content-Type", json}, {"Accept", json}},
                       bodies[i].size()));
        EXPECT_EQ(seen[i].body, bodies[i]);
        if (i > 0) {
            EXPECT_NE(seen[i].connection, seen[i - 1].connection);
        }
    }
}

TEST_P(RequestBytes, DiagnosticsPageHasNoHeaders)
{
    const auto r = only(cloud, [&] { client->ReadEnvironmentPage(); });
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/config/diag_scan.htm");
    EXPECT_EQ(r.headers, sent(cloud, {}, std::nullopt));
}

TEST_P(RequestBytes, StoneIdLookupIsTwoFormPosts)
{
    model().Text8->setText(QStringLiteral("AB 12&x=1"));
    cloud.clearRequests();
    ASSERT_EQ(client->LookUpStoneId(), ServerClient::StoneIdAnswer::Found);
    const auto seen = cloud.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/ords/morvex14/oauth/token");
    EXPECT_EQ(
        seen[0].headers,
        sent(cloud,
             {{"Authorization", "Basic UWg3VHhMbVIydk5wVzlrWmJZNHNKZC4uOlVlM0ZnSHQ2S29QMXdYejhRY1ZuNXIuLg=="},
              {"Content-Type", form}},
             29));
    EXPECT_EQ(seen[0].body, "grant_type=client_credentials");
    EXPECT_EQ(seen[1].method, "POST");
    // The scanned text stays one query value.
    EXPECT_EQ(seen[1].target, "/ords/morvex14/morvexapp/get_stoneid?p_brid=BR001&p_bcno=AB%2012%26x%3D1");
    EXPECT_EQ(seen[1].headers,
              sent(cloud, {{"Authorization", "Bearer sat-000001"}, {"Content-Type", form}}, size_t(0)));
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(model().Text8->text(), QStringLiteral("OZB-AB 12&x=1"));
}

INSTANTIATE_TEST_SUITE_P(ServerModes, RequestBytes, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "ServerMode" + std::to_string(info.param); });

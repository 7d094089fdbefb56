// Where a dispatch's number comes from: the service, the workstation's spares while the service
// is away, the desk's own day under 本地登录, the row for a service that hands out none.

#include "dispatch/OrderNumber.h"

#include "common/ContextFixture.h"
#include "common/LoopbackServer.h"
#include "orders/SpareOrderNumbers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class NumberChoice : public ::testing::Test
{
protected:
    enum class Service { HandsOut, Away, Unknown };

    NumberChoice()
        : server([this](const RecordedRequest& r) {
              const std::string line = r.RequestLine();
              if (line.find("/dtzx/gdbh.php") == std::string::npos)
                  return HttpReply("1");
              switch (mode.load()) {
              case Service::Away:
                  return ServerReply{}; // no answer
              case Service::Unknown:
                  return HttpReply("", "404 Not Found");
              case Service::HandsOut:
                  break;
              }
              const std::size_t at = line.find("&n=");
              const int count = at == std::string::npos ? 1 : std::stoi(line.substr(at + 3));
              std::string reply;
              std::lock_guard lock(mutex);
              long long& counter = line.find("&by=1") != std::string::npos ? nextSpare : next;
              for (int i = 0; i < count; ++i)
                  reply += (i ? "~" : "") + std::to_string(counter++);
              return HttpReply(reply);
          })
    {
        fx.UseService(server.Base());
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        fx.clock.Set({2024, 3, 9, 8, 0, 0, 0});
        PrepareOrderGrid(fx.ctx->orders);
        for (int i = 0; i < 8; ++i)
            AppendOrderRow(fx.ctx->orders, {"2024年3月9日8时0分0秒"_gbk, "内科"_gbk, Text::Ascii("2345"), "12床"_gbk,
                                            "灯不亮"_gbk});
    }
    OrderNumberChoice Choose(int row) { return ChooseOrderNumber(*fx.ctx, fx.ctx->orders, row); }
    std::vector<long long> Spares() { return ReadSpareNumbers(fx.Folder(), Text::Ascii("20240309")); }

    std::atomic<Service> mode{Service::HandsOut};
    std::mutex mutex;
    long long next = 11;
    long long nextSpare = 9001;
    LoopbackServer server;
    ContextFixture fx;
};

TEST_F(NumberChoice, TheServiceHandsItOutAndSparesCarryADispatchThroughAnOutage)
{
    OrderNumberChoice choice = Choose(1);
    EXPECT_EQ(choice.number, Text::Ascii("D2024030911"));
    EXPECT_EQ(choice.source, OrderNumberSource::Service);
    EXPECT_EQ(Spares(), (std::vector<long long>{9001, 9002, 9003})) << "spares from their own range";
    EXPECT_EQ(Choose(2).number, Text::Ascii("D2024030912")) << "the day's numbers run on without gaps";
    EXPECT_EQ(Spares().size(), static_cast<std::size_t>(kSpareOrderNumbers));

    mode = Service::Away;
    for (const char* expected : {"D202403099001", "D202403099002", "D202403099003"}) {
        choice = Choose(3);
        EXPECT_EQ(choice.number, Text::Ascii(expected));
        EXPECT_EQ(choice.source, OrderNumberSource::Spare);
    }
    choice = Choose(3);
    EXPECT_EQ(choice.source, OrderNumberSource::None) << "no number made up while the service is away";
    EXPECT_TRUE(choice.number.Empty());

    // Back: numbers run on, and the spares fill up again.
    mode = Service::HandsOut;
    EXPECT_EQ(Choose(3).number, Text::Ascii("D2024030913"));
    EXPECT_EQ(Spares(), (std::vector<long long>{9004, 9005, 9006}));
    // Another day's spares are no numbers of today.
    mode = Service::Away;
    fx.clock.Set({2024, 3, 10, 8, 0, 0, 0});
    EXPECT_EQ(Choose(4).source, OrderNumberSource::None);
}

TEST_F(NumberChoice, KeptLocalAndRowNumbers)
{
    // An order dispatched before keeps its number, whatever the service does.
    fx.ctx->orders.SetCellText(5, 6, "张三"_gbk);
    fx.ctx->orders.SetCellText(5, 7, "2024年3月9日8时5分0秒"_gbk);
    fx.ctx->orders.SetCellText(5, 9, Text::Ascii("D202403097"));
    mode = Service::Away;
    OrderNumberChoice choice = Choose(5);
    EXPECT_EQ(choice.number, Text::Ascii("D202403097"));
    EXPECT_EQ(choice.source, OrderNumberSource::Kept);

    // A service that knows no such request: the row, as before it handed numbers out.
    mode = Service::Unknown;
    choice = Choose(3);
    EXPECT_EQ(choice.number, Text::Ascii("D202403093"));
    EXPECT_EQ(choice.source, OrderNumberSource::Row);

    // 本地登录: one above the day's highest in the grid, another day's numbers not counted.
    fx.ctx->login.localLogin = true;
    fx.ctx->orders.SetCellText(6, 9, Text::Ascii("D2024030812"));
    choice = Choose(2);
    EXPECT_EQ(choice.number, Text::Ascii("D202403098"));
    EXPECT_EQ(choice.source, OrderNumberSource::Local);
    EXPECT_EQ(server.Count(), 1u) << "本地登录 asks the service nothing";
}

} // namespace

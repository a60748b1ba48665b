#include "runner/link/memory_link.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>

#include "runtime/wait_list.hpp"

namespace brisel::runner::link {

namespace asio = boost::asio;
using runtime::detail::WaitList;

class MemoryPipe : public std::enable_shared_from_this<MemoryPipe> {
 public:
  explicit MemoryPipe(std::size_t budget) : budget_(budget) {}

  // Queues when there is room; nullopt means it must wait, false means closed.
  std::optional<bool> try_put(Message& m, bool force) {
    std::unique_lock lk(mu_);
    if (writer_done_ || reader_gone_) return false;
    if (auto h = receivers_.take_front()) {
      lk.unlock();
      RecvList::complete(std::move(*h), {}, std::optional<Message>(std::move(m)));
      return true;
    }
    std::size_t n = m.bytes.size();
    if (!force && !items_.empty() && bytes_ + n > budget_) return std::nullopt;
    bytes_ += n;
    items_.push_back(std::move(m));
    return true;
  }

  // Completes once a message of `need` bytes would fit (or the pipe ended).
  asio::awaitable<void> wait_room(std::size_t need) {
    auto self = shared_from_this();
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        [self, need](auto handler) {
          std::unique_lock lk(self->mu_);
          if (self->writer_done_ || self->reader_gone_ || self->items_.empty() ||
              self->bytes_ + need <= self->budget_) {
            lk.unlock();
            RoomList::complete_now(std::move(handler), boost::system::error_code{});
            return;
          }
          self->senders_.add(std::move(handler), self->mu_, self,
                             std::make_tuple(boost::system::error_code(asio::error::operation_aborted)));
        },
        asio::use_awaitable);
  }

  asio::awaitable<std::optional<Message>> take() {
    auto self = shared_from_this();
    return asio::async_initiate<const asio::use_awaitable_t<>&,
                                void(boost::system::error_code, std::optional<Message>)>(
        [self](auto handler) {
          std::unique_lock lk(self->mu_);
          if (!self->items_.empty() || self->writer_done_ || self->reader_gone_) {
            std::optional<Message> v;
            std::deque<RoomList::Waiter> room;
            if (!self->items_.empty() && !self->reader_gone_) {
              v = std::move(self->items_.front());
              self->items_.pop_front();
              self->bytes_ -= v->bytes.size();
              room = self->senders_.take_all();
            }
            lk.unlock();
            for (auto& w : room) RoomList::complete(std::move(w), boost::system::error_code{});
            RecvList::complete_now(std::move(handler), boost::system::error_code{}, std::move(v));
            return;
          }
          self->receivers_.add(std::move(handler), self->mu_, self,
                               std::make_tuple(boost::system::error_code(asio::error::operation_aborted),
                                               std::optional<Message>{}));
        },
        asio::use_awaitable);
  }

  // The writing end is finished: the reader drains, then sees the end.
  void finish_writer() { end(true, false); }
  // The reading end is gone: queued messages are dropped, writers fail.
  void drop_reader() { end(false, true); }

  std::size_t queued() const {
    std::lock_guard lk(mu_);
    return bytes_;
  }

 private:
  using RecvList = WaitList<boost::system::error_code, std::optional<Message>>;
  using RoomList = WaitList<boost::system::error_code>;

  void end(bool writer, bool reader) {
    std::deque<RecvList::Waiter> rs;
    std::deque<RoomList::Waiter> ss;
    {
      std::lock_guard lk(mu_);
      if (writer) writer_done_ = true;
      if (reader) {
        reader_gone_ = true;
        items_.clear();
        bytes_ = 0;
      }
      if (items_.empty()) rs = receivers_.take_all();
      ss = senders_.take_all();
    }
    for (auto& w : rs) RecvList::complete(std::move(w), {}, std::optional<Message>{});
    for (auto& w : ss) RoomList::complete(std::move(w), {});
  }

  mutable std::mutex mu_;
  std::deque<Message> items_;
  std::size_t bytes_ = 0;
  std::size_t budget_;
  bool writer_done_ = false;
  bool reader_gone_ = false;
  RecvList receivers_;
  RoomList senders_;
};

MemoryLink::MemoryLink(std::shared_ptr<MemoryPipe> in, std::shared_ptr<MemoryPipe> out)
    : in_(std::move(in)), out_(std::move(out)) {}

MemoryLink::~MemoryLink() { abort(); }

asio::awaitable<std::optional<Message>> MemoryLink::receive() {
  auto pipe = in_;
  co_return co_await pipe->take();
}

asio::awaitable<bool> MemoryLink::send(Message m) {
  auto pipe = out_;
  for (;;) {
    auto r = pipe->try_put(m, false);
    if (r) co_return *r;
    co_await pipe->wait_room(m.bytes.size());
  }
}

void MemoryLink::close() {
  Message c = Message::close();
  out_->try_put(c, true);
  out_->finish_writer();
}

void MemoryLink::abort() {
  out_->finish_writer();
  in_->drop_reader();
}

std::size_t MemoryLink::queued_out() const { return out_->queued(); }

std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> memory_link_pair(std::size_t budget) {
  auto a_to_b = std::make_shared<MemoryPipe>(budget);
  auto b_to_a = std::make_shared<MemoryPipe>(budget);
  return {std::make_unique<MemoryLink>(b_to_a, a_to_b), std::make_unique<MemoryLink>(a_to_b, b_to_a)};
}

}  // namespace brisel::runner::link

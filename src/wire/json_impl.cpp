// Boost.JSON is header-only on Debian; its compiled part lives here, once.
#include <boost/json/src.hpp>

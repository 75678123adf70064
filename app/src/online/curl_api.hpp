#pragma once
// libcurl, loaded the first time the program goes online rather than with the
// program: it and the twelve TLS, LDAP, SASL, RTMP and SSH libraries behind it
// cost every start 40-50 ms in the dynamic loader, and most runs of the window
// and of the command line never look anything up. Only curl's declarations
// are taken from its header; every call goes through the table below.
#include <curl/curl.h>

#include <string>

namespace orvisk::net::curl {

struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_dup) url_dup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The table, loaded on the first call (once for the process); nothing when
// libcurl cannot be loaded, and then load_failure() says why.
const Api* api();
const std::string& load_failure();

}  // namespace orvisk::net::curl

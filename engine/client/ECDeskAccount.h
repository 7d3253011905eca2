#pragma once

// The account of the customer-service desk: "KF" and 16 digits. Messages to it travel through
// the message manager's desk send; the chat module names it "在线客服".
inline constexpr const char* kECDeskAccount = "KF4000000000000001";

local a = import("lib/a")
b = import('b')
-- import("c")
error("Player::root/0a1b2c3d4e5f:9: x")

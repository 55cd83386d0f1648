local speed = 1
return {}

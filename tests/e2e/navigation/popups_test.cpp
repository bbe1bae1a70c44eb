namespace nav {}

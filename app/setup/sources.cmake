# Sources of app/setup (target OruApp).
